// AWS_PERMISSIONS.md, which the connect dialog sends the user to, says what the program calls:
// its tables are the program's own lists, and its policy grants every action they name.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "accounts/account_connect.hpp"
#include "accounts/accounts_commands.hpp"
#include "accounts/aws_permissions.hpp"
#include "base/json.hpp"

namespace orvane::accounts {
namespace {

using Rows = std::vector<std::pair<std::string, std::vector<std::string>>>;

// ORVANE_SOURCE_DIR gives the directory the document is read from; a missing file yields an empty
// string, which each document test asserts against.
std::string read_document() {
    std::ifstream in(std::string(ORVANE_SOURCE_DIR) + "/AWS_PERMISSIONS.md");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of the section under the heading `title` (up to the next heading of any level).
std::vector<std::string> section(const std::string& document, const std::string& title) {
    std::vector<std::string> lines;
    std::istringstream in(document);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        // A line starting with # is a heading: inside becomes whether the line equals title
        // exactly, so any other level or trailing text misses, and heading lines are never
        // collected.
        if (line.starts_with("#")) {
            inside = line == title;
            continue;
        }
        if (inside)
            lines.push_back(line);
    }
    return lines;
}

// The section's table: each row's first cell and the `code` spans of its second.
Rows table_rows(const std::vector<std::string>& lines) {
    Rows rows;
    bool header_seen = false;
    for (const auto& line : lines) {
        if (!line.starts_with("|"))
            continue;
        // The first table line is taken as the header, and separator lines are skipped, so only
        // data rows reach the parsing below.
        if (!header_seen || line.starts_with("|---") || line.starts_with("| ---")) {
            header_seen = true;
            continue;
        }
        std::vector<std::string> cells;
        std::string cell;
        // Cells are split at each pipe after the leading one, and text after the last pipe is
        // dropped; for | Reads | `iam:GetUser`, `sts:X` | the cells are ' Reads ' and '
        // `iam:GetUser`, `sts:X` '.
        for (char c : line.substr(1)) {
            if (c != '|') {
                cell.push_back(c);
                continue;
            }
            cells.push_back(cell);
            cell.clear();
        }
        if (cells.size() < 2)
            continue;
        auto trim = [](std::string s) {
            // On an all-space cell the first erase removes everything; find_last_not_of then gives
            // npos, npos + 1 wraps to 0, and the second erase removes nothing.
            s.erase(0, s.find_first_not_of(' '));
            s.erase(s.find_last_not_of(' ') + 1);
            return s;
        };
        std::vector<std::string> actions;
        const std::string& spans = cells[1];
        // Takes the text between each pair of backticks, so the example cell gives iam:GetUser and
        // sts:X; an unmatched opening backtick ends the scan.
        for (auto open = spans.find('`'); open != std::string::npos;) {
            const auto close = spans.find('`', open + 1);
            if (close == std::string::npos)
                break;
            actions.push_back(spans.substr(open + 1, close - open - 1));
            open = spans.find('`', close + 1);
        }
        rows.emplace_back(trim(cells[0]), actions);
    }
    return rows;
}

// Puts the program's rows into the same shape as table_rows, so the two compare with ==, order
// included.
Rows program_rows(std::span<const PermissionRow> rows) {
    Rows out;
    for (const auto& row : rows)
        out.emplace_back(std::string(row.feature),
                         std::vector<std::string>(row.actions.begin(), row.actions.end()));
    return out;
}

// Every action the policy's statements allow, from the section's one JSON block.
std::multiset<std::string> policy_actions(const std::vector<std::string>& lines) {
    // Only the first fenced block is read; its closing fence ends the scan.
    std::string block;
    bool inside = false;
    for (const auto& line : lines) {
        if (line.starts_with("```")) {
            if (inside)
                break;
            inside = true;
            continue;
        }
        if (inside)
            block += line + "\n";
    }
    // A multiset keeps duplicates, so the test can require each action to appear exactly once.
    std::multiset<std::string> actions;
    auto policy = json::parse(block);
    if (!policy.ok()) {
        ADD_FAILURE() << "the policy is not JSON: " << policy.error().describe();
        return actions;
    }
    const json::Value* statements = policy->find("Statement");
    if (!statements) {
        ADD_FAILURE() << "the policy has no Statement";
        return actions;
    }
    // Every statement must be an Allow, and its Action is read as a list of action names.
    for (const auto& statement : statements->items()) {
        EXPECT_EQ(statement.find("Effect")->as_string(), "Allow");
        for (const auto& action : statement.find("Action")->items())
            actions.insert(std::string(action.as_string()));
    }
    return actions;
}

TEST(AwsPermissionsDocument, ListsWhatThePermissionCheckProbesAsTheProgramAnswersIt) {
    const std::string document = read_document();
    ASSERT_FALSE(document.empty()) << "AWS_PERMISSIONS.md is missing at the root of the tree";
    Rows answered;
    // The requirements are read back through their JSON form, so the document must match what the
    // program serialises, in the same row and action order.
    const json::Value requirements = json::to_json(permission_requirements());
    for (const auto& row : requirements.items()) {
        std::vector<std::string> actions;
        for (const auto& action : row.find("actions")->items())
            actions.emplace_back(action.as_string());
        answered.emplace_back(std::string(row.find("feature")->as_string()), actions);
    }
    EXPECT_EQ(table_rows(section(document, "## What the permission check shows")), answered);
}

TEST(AwsPermissionsDocument, ListsEveryFeatureWithTheActionsItCalls) {
    const std::string document = read_document();
    ASSERT_FALSE(document.empty()) << "AWS_PERMISSIONS.md is missing at the root of the tree";
    // Row order and action order both count, because whole vectors are compared.
    EXPECT_EQ(table_rows(section(document, "## Permissions per feature")),
              program_rows(feature_permissions()));
}

TEST(AwsPermissionsDocument, ThePolicyGrantsEachListedActionOnce) {
    const std::string document = read_document();
    ASSERT_FALSE(document.empty()) << "AWS_PERMISSIONS.md is missing at the root of the tree";
    std::set<std::string> listed;
    for (const auto& row : feature_permissions())
        listed.insert(row.actions.begin(), row.actions.end());
    const auto granted = policy_actions(section(document, "## Policy for the provisioning user"));
    // Equal sets show that the policy grants no unlisted action and misses none; the count check
    // then catches an action granted twice.
    EXPECT_EQ(std::set<std::string>(granted.begin(), granted.end()), listed);
    for (const auto& action : listed) EXPECT_EQ(granted.count(action), 1u) << action;
}

// The features list every action the program probes or checks, so a user given the document's
// policy sees no denied row in the permission check.
TEST(AwsPermissions, FeaturesCoverEveryProbedAndCheckedAction) {
    std::set<std::string> listed;
    for (const auto& row : feature_permissions())
        listed.insert(row.actions.begin(), row.actions.end());
    for (const auto& row : permission_check_rows())
        for (auto action : row.actions) EXPECT_TRUE(listed.contains(std::string(action))) << action;
    for (auto action : kProbeActions) EXPECT_TRUE(listed.contains(std::string(action))) << action;
}

}  // namespace
}  // namespace orvane::accounts
