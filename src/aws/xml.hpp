#pragma once
// Reading AWS XML answers with pugixml (names matched without namespace prefixes; lists in
// the query protocol's <member> form) and writing query-protocol form bodies.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "aws/date_time.hpp"
#include "aws/failure.hpp"

namespace orvane::aws {

using Tag = std::pair<std::string, std::string>;  // (key, value), order kept both ways

// A parsed XML answer. A body that is not well-formed XML is a response failure.
class XmlAnswer {
  public:
    // Parses in place: the answer keeps the body, and overwrites it with zeros when the last
    // copy of the answer is released (answers may carry secret keys).
    static AwsResult<XmlAnswer> parse(std::string body, int status);
    // The document element.
    pugi::xml_node root() const;
    // For the query protocol: root()/<Operation>Result, or an empty node.
    pugi::xml_node result() const;

  private:
    struct State;
    std::shared_ptr<State> m_state;
};

// The first child whose local name (prefix stripped) equals `name`; empty node when none.
pugi::xml_node xml_child(pugi::xml_node node, std::string_view name);
// The text of a child element; nullopt when the element is absent.
std::optional<std::string> xml_text(pugi::xml_node node, std::string_view name);
// "true"/"false" children; nullopt when absent or neither.
std::optional<bool> xml_bool(pugi::xml_node node, std::string_view name);
std::optional<std::int64_t> xml_int(pugi::xml_node node, std::string_view name);
std::optional<DateTime> xml_time(pugi::xml_node node, std::string_view name);
// The children named `item` (default "member") of the child `list_name`; empty when absent.
std::vector<pugi::xml_node> xml_list(pugi::xml_node node, std::string_view list_name,
                                     std::string_view item = "member");
// A <Tags><member><Key/><Value/></member>...</Tags> list.
std::vector<Tag> xml_tags(pugi::xml_node node, std::string_view list_name = "Tags",
                          std::string_view item = "member");

// The body of a query-protocol request: Action, Version, then the members in the order added.
class QueryBody {
  public:
    QueryBody(std::string_view action, std::string_view version);
    QueryBody& add(std::string_view key, std::string_view value);
    QueryBody& add_if(std::string_view key, const std::optional<std::string>& value);
    // key.member.1, key.member.2, ...; nothing when the list is empty.
    QueryBody& add_list(std::string_view key, const std::vector<std::string>& values);
    // key.member.N.Key / key.member.N.Value; nothing when the list is empty.
    QueryBody& add_tags(std::string_view key, const std::vector<Tag>& tags);
    const std::string& text() const { return m_text; }

  private:
    std::string m_text;
};

}  // namespace orvane::aws
