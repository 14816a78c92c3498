#include "aws/xml.hpp"

#include "base/text.hpp"

#include <charconv>

#include "base/secret.hpp"

namespace orvane::aws {

namespace {

std::string_view local_name(const char* name) {
    std::string_view n(name);
    auto colon = n.find(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// application/x-www-form-urlencoded as the AWS CLI writes it: a blank is "+", and everything
// but letters, digits and -_.~ is %XX. Verifiers that rebuild the body before checking the
// signature (as some stand-ins for AWS do) only agree with a body written exactly this way.
void append_form_encoded(std::string& out, std::string_view text) {
    for (unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back("0123456789ABCDEF"[c >> 4]);
            out.push_back("0123456789ABCDEF"[c & 0x0f]);
        }
    }
}

// Every name and text of the document, attributes included, is UTF-8. The body was checked
// before parsing; a character reference can still name a surrogate or a value past U+10FFFF,
// which the parser writes out as bytes that are not UTF-8. Walked without recursion: an answer
// may nest deeper than the stack would allow.
bool holds_only_utf8(const pugi::xml_document& doc) {
    const auto valid = [](const char* text) { return text::is_valid_utf8(text); };
    pugi::xml_node node = doc.first_child();
    while (node) {
        if (!valid(node.name()) || !valid(node.value()))
            return false;
        for (auto attribute : node.attributes())
            if (!valid(attribute.name()) || !valid(attribute.value()))
                return false;
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node && !node.next_sibling()) node = node.parent();
        if (node)
            node = node.next_sibling();
    }
    return true;
}

}  // namespace

struct XmlAnswer::State {
    std::string buffer;
    pugi::xml_document doc;
    ~State() {
        doc.reset();
        secure_zero(buffer.data(), buffer.size());
    }
};

AwsResult<XmlAnswer> XmlAnswer::parse(std::string body, int status) {
    XmlAnswer answer;
    answer.m_state = std::make_shared<State>();
    answer.m_state->buffer = std::move(body);
    auto& buffer = answer.m_state->buffer;
    // Text that is not UTF-8 would be kept as it came, and a row holding it can never be read
    // back: such an answer is unreadable as a whole, as a JSON answer is.
    if (!text::is_valid_utf8(buffer))
        return AwsFailure::response(status, "unreadable XML answer: text is not UTF-8");
    auto parsed = answer.m_state->doc.load_buffer_inplace(buffer.data(), buffer.size());
    if (!parsed || !answer.m_state->doc.document_element())
        return AwsFailure::response(status,
                                    std::string("unreadable XML answer: ") + parsed.description());
    if (!holds_only_utf8(answer.m_state->doc))
        return AwsFailure::response(status, "unreadable XML answer: text is not UTF-8");
    return answer;
}

pugi::xml_node XmlAnswer::root() const {
    return m_state->doc.document_element();
}

pugi::xml_node XmlAnswer::result() const {
    auto element = root();
    for (auto child : element.children()) {
        if (child.type() != pugi::node_element)
            continue;
        auto name = local_name(child.name());
        if (name.size() > 6 && name.ends_with("Result"))
            return child;
    }
    return {};
}

pugi::xml_node xml_child(pugi::xml_node node, std::string_view name) {
    for (auto child : node.children())
        if (child.type() == pugi::node_element && local_name(child.name()) == name)
            return child;
    return {};
}

std::optional<std::string> xml_text(pugi::xml_node node, std::string_view name) {
    auto child = xml_child(node, name);
    if (!child)
        return std::nullopt;
    return std::string(child.child_value());
}

std::optional<bool> xml_bool(pugi::xml_node node, std::string_view name) {
    auto text = xml_text(node, name);
    if (text == "true")
        return true;
    if (text == "false")
        return false;
    return std::nullopt;
}

std::optional<std::int64_t> xml_int(pugi::xml_node node, std::string_view name) {
    auto value = xml_text(node, name);
    if (!value)
        return std::nullopt;
    return text::parse_int64(*value);
}

std::optional<DateTime> xml_time(pugi::xml_node node, std::string_view name) {
    auto text = xml_text(node, name);
    if (!text)
        return std::nullopt;
    return parse_iso8601(*text);
}

std::vector<pugi::xml_node> xml_list(pugi::xml_node node, std::string_view list_name,
                                     std::string_view item) {
    std::vector<pugi::xml_node> out;
    auto list = xml_child(node, list_name);
    for (auto child : list.children())
        if (child.type() == pugi::node_element && local_name(child.name()) == item)
            out.push_back(child);
    return out;
}

std::vector<Tag> xml_tags(pugi::xml_node node, std::string_view list_name, std::string_view item) {
    std::vector<Tag> tags;
    for (auto member : xml_list(node, list_name, item))
        tags.emplace_back(xml_text(member, "Key").value_or(""),
                          xml_text(member, "Value").value_or(""));
    return tags;
}

QueryBody::QueryBody(std::string_view action, std::string_view version) {
    add("Action", action);
    add("Version", version);
}

QueryBody& QueryBody::add(std::string_view key, std::string_view value) {
    if (!m_text.empty())
        m_text.push_back('&');
    append_form_encoded(m_text, key);
    m_text.push_back('=');
    append_form_encoded(m_text, value);
    return *this;
}

QueryBody& QueryBody::add_if(std::string_view key, const std::optional<std::string>& value) {
    if (value)
        add(key, *value);
    return *this;
}

QueryBody& QueryBody::add_list(std::string_view key, const std::vector<std::string>& values) {
    for (std::size_t i = 0; i < values.size(); ++i)
        add(std::string(key) + ".member." + std::to_string(i + 1), values[i]);
    return *this;
}

QueryBody& QueryBody::add_tags(std::string_view key, const std::vector<Tag>& tags) {
    for (std::size_t i = 0; i < tags.size(); ++i) {
        const std::string prefix = std::string(key) + ".member." + std::to_string(i + 1);
        add(prefix + ".Key", tags[i].first);
        add(prefix + ".Value", tags[i].second);
    }
    return *this;
}

}  // namespace orvane::aws
