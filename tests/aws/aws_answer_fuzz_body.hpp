/*
 * Splits one fuzz input into a selector byte, a status byte and a body, then sends the body to one
 * checker. Each checker returns nullopt when the reader refused with the expected failure class or
 * its results agree with each other. Otherwise it returns a text naming the broken rule. Any date
 * that walk_xml or check_json_answer finds goes through check_date, so dates are round-tripped
 * whatever answer shape carried them. The functions share no state, and walk_xml's recursion is
 * bounded by its depth argument.
 */
#pragma once
// One run of the AWS answer readers on arbitrary input, shared by the seeded unit test and the
// libFuzzer target. The first byte chooses what the rest is: an XML answer walked with every
// reading helper, an error answer of one protocol, a JSON answer read member by member, or a
// date text. Every input must end in a reader's own refusal or in values that hold together.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "aws/aws_errors.hpp"
#include "aws/client.hpp"
#include "aws/date_time.hpp"
#include "aws/protocols.hpp"
#include "aws/xml.hpp"

namespace orvane::testing_aws {

// A date read back from its written form is the same date, to the microsecond.
inline std::optional<std::string> check_date(const aws::DateTime& time) {
    // Nanos of a billion or more would be a whole second stored as a fraction, so they are refused
    // before either text writer sees them.
    if (time.nanos >= 1'000'000'000)
        return "a date with more than a second of nanoseconds";
    (void)aws::aws_date_text(time);
    auto written = aws::rfc3339_text(time);
    if (!written)
        return std::nullopt;  // outside the years that have a text form
    auto reread = aws::parse_iso8601(*written);
    if (!reread)
        return "written date does not read back: " + *written;
    // The written form keeps microseconds, so the reread nanos must equal the truncated original:
    // 123456789 ns must read back as 123456000 ns.
    if (reread->seconds != time.seconds || reread->nanos != time.nanos / 1000 * 1000)
        return "written date reads back as another: " + *written;
    return std::nullopt;
}

// For each element child, asks the parent's lookup helpers for that child's local name, then
// recurses. Past depth 64 it stops without a finding, so deeply nested input cannot exhaust the
// stack.
inline std::optional<std::string> walk_xml(pugi::xml_node node, int depth) {
    if (depth > 64)
        return std::nullopt;
    for (auto child : node.children()) {
        if (child.type() != pugi::node_element)
            continue;
        const std::string name = child.name();
        // A prefixed name such as "aws:User" becomes "User"; the check below requires xml_child to
        // find a prefixed element by its local name.
        const auto colon = name.find(':');
        const std::string local = colon == std::string::npos ? name : name.substr(colon + 1);
        if (!aws::xml_child(node, local))
            return "a child is not found by its own name: " + local;
        (void)aws::xml_text(node, local);
        (void)aws::xml_int(node, local);
        (void)aws::xml_bool(node, local);
        if (auto time = aws::xml_time(node, local))
            if (auto broken = check_date(*time))
                return broken;
        (void)aws::xml_list(node, local);
        (void)aws::xml_tags(node, local);
        if (auto broken = walk_xml(child, depth + 1))
            return broken;
    }
    return std::nullopt;
}

// The caller passes a status from 300 to 599. HEAD is used only for RestXml.
inline std::optional<std::string> check_error_answer(aws::Protocol protocol, int status, bool head,
                                                     std::string_view body) {
    aws::HttpResponse response;
    response.status = status;
    response.body = std::string(body);
    // A first body byte divisible by 3 adds an error-type header, taken from up to 40 of the
    // following bytes. On a one-byte body that header value is empty.
    if (!body.empty() && static_cast<unsigned char>(body[0]) % 3 == 0)
        response.headers.emplace_back("x-amzn-errortype", std::string(body.substr(1, 40)));
    const std::string_view method = head ? "HEAD" : "POST";
    aws::AwsFailure failure = aws::parse_error_response(protocol, response, method);
    if (failure.http_status != status)
        return "the failure lost its status";
    // An unreadable-answer failure is accepted only if there was a body to misread and the method
    // was not HEAD. Any class other than Response or Service is a fault.
    if (failure.failure_class == aws::FailureClass::Response) {
        if (body.empty() || head)
            return "an answer without a body was called unreadable";
    } else if (failure.failure_class != aws::FailureClass::Service) {
        return "an error answer of another failure class";
    }
    if (failure.code && failure.code->empty())
        return "an empty error code";
    // The mapped error must be AWS-kind, carry a non-empty code and prefix its message with the
    // label and ": ".
    const AppError error = aws::map_aws_failure("Reading IAM user", std::move(failure));
    if (!error.is_aws() || error.text().empty() ||
        !error.aws_message().starts_with("Reading IAM user: "))
        return "an error answer maps to " + app_error_display(error);
    return std::nullopt;
}

// Uses status 200, so the only acceptable refusal is a Response-class failure.
inline std::optional<std::string> check_json_answer(std::string_view body) {
    aws::HttpResponse response;
    response.status = 200;
    response.body = std::string(body);
    auto answer = aws::parse_json_answer(response);
    if (!answer)
        return answer.error().failure_class == aws::FailureClass::Response
                   ? std::nullopt
                   : std::optional<std::string>("a JSON answer refused as another class");
    if (!answer->is_object())
        return "a JSON answer that is not an object";
    for (const auto& [key, value] : answer->members()) {
        (void)aws::json_text(*answer, key);
        (void)aws::json_int(*answer, key);
        auto number = aws::json_number(*answer, key);
        // Only a member that actually read as a number is taken as epoch seconds, however large or
        // negative.
        if (number.ok() && *number) {
            // Epoch times of the JSON protocols.
            if (auto broken = check_date(aws::from_epoch_seconds(**number)))
                return broken;
        }
    }
    return std::nullopt;
}

// nullopt when every rule held, else what broke.
inline std::optional<std::string> exercise_aws_answers(std::string_view input) {
    // Fewer than two bytes cannot hold both the selector and the status.
    if (input.size() < 2)
        return std::nullopt;
    const auto selector = static_cast<unsigned char>(input[0]);
    // Maps the byte into 300..599, so the byte 0x67 (103) gives 403.
    const auto status = 300 + static_cast<unsigned char>(input[1]) % 300;
    const std::string_view rest = input.substr(2);
    // Selector modulo 8 picks the checker: 0 is XML, 1–4 are error answers, 5 is JSON, and 6–7 are
    // dates. Bit 8 of the selector turns RestXml into HEAD, so 0x0a picks case 2 with HEAD.
    switch (selector % 8) {
        case 0: {
            auto answer = aws::XmlAnswer::parse(std::string(rest), 200);
            if (!answer)
                return answer.error().failure_class == aws::FailureClass::Response
                           ? std::nullopt
                           : std::optional<std::string>("unreadable XML of another class");
            (void)answer->result();
            return walk_xml(answer->root(), 0);
        }
        case 1:
            return check_error_answer(aws::Protocol::Query, status, false, rest);
        case 2:
            return check_error_answer(aws::Protocol::RestXml, status, (selector & 8) != 0, rest);
        case 3:
            return check_error_answer(aws::Protocol::RestJson, status, false, rest);
        case 4:
            return check_error_answer(aws::Protocol::Json, status, false, rest);
        case 5:
            return check_json_answer(rest);
        default: {
            auto time = aws::parse_iso8601(rest);
            return time ? check_date(*time) : std::nullopt;
        }
    }
}

}  // namespace orvane::testing_aws
