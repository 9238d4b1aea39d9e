/*
 * Feeds message bodies to extract_mentioned_member_ids and compares the member ids it finds in
 * tokens of the form [label](user:id). Each case is one body with the ids expected from it, and a
 * single parameterized test runs them all.
 */
#include "core/mentions.hpp"

#include <gtest/gtest.h>

namespace korvella::core {
namespace {

constexpr const char* k_ann = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* k_bob = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

struct MentionCase {
  // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::string body;
  // In order of first appearance, without repeats; empty when no token is valid.
  std::vector<std::string> ids;
};

class MentionTest : public ::testing::TestWithParam<MentionCase> {};

TEST_P(MentionTest, ExtractsIds) { EXPECT_EQ(extract_mentioned_member_ids(GetParam().body), GetParam().ids); }

// An id needs 36 characters, with hyphens after the 8th, 12th, 16th and 20th hex digits and
// nowhere else. Capitals are accepted but come out in lower case, so 0F8FAD5B-... repeats k_ann
// and is listed once. The bad ids each break one rule: the misplaced hyphen keeps the length at 36
// and only moves the first hyphen one place on. Bodies that join k_ann or k_bob start from a
// std::string because two character pointers cannot be added.
INSTANTIATE_TEST_SUITE_P(
    Bodies, MentionTest,
    ::testing::Values(
        MentionCase{"no_token", "plain text [not a link] (user:x)", {}},
        MentionCase{"one", std::string("hi [Ann](user:") + k_ann + ") there", {k_ann}},
        MentionCase{"empty_label", std::string("[](user:") + k_ann + ")", {k_ann}},
        MentionCase{
            "duplicate_in_capitals",
            std::string("[Ann](user:") + k_ann + ") and [ANN](user:0F8FAD5B-D9CB-469F-A165-70867728950E)",
            {k_ann}},
        MentionCase{"two_in_order",
                    std::string("[Bob](user:") + k_bob + ") then [Ann](user:" + k_ann +
                        ") then [Bob](user:" + k_bob + ")",
                    {k_bob, k_ann}},
        MentionCase{"hyphen_misplaced", "[x](user:0f8fad5bd-9cb-469f-a165-70867728950e)", {}},
        MentionCase{"only_35_chars", "[x](user:0f8fad5b-d9cb-469f-a165-70867728950)", {}},
        MentionCase{"non_hex_letter", "[x](user:0f8fad5b-d9cb-469f-a165-70867728950g)", {}},
        MentionCase{"extra_hyphen_in_group", "[x](user:0f8fad5b-d9cb-469f-a165-7086772895-e)", {}},
        MentionCase{"space_breaks_token", std::string("[Ann] (user:") + k_ann + ")", {}},
        MentionCase{"prefix_is_lowercase_only", std::string("[Ann](User:") + k_ann + ")", {}},
        MentionCase{"missing_close_paren", std::string("[Ann](user:") + k_ann + "]", {}},
        MentionCase{"bracket_without_open", std::string("Ann](user:") + k_ann + ")", {}},
        // The earlier "]" clears the flag, so the second "]" has no open label.
        MentionCase{"bracket_after_closed_label", std::string("[a] b](user:") + k_ann + ")", {}},
        MentionCase{"label_holding_open_bracket", std::string("[[a[b](user:") + k_ann + ")", {k_ann}},
        // An invalid candidate is still consumed up to its ")": scanning resumes after it.
        MentionCase{"after_invalid_candidate",
                    std::string("[x](user:------------------------------------)[y](user:") + k_bob + ")",
                    {k_bob}},
        MentionCase{"token_at_end_cut_short", "[Ann](user:0f8f", {}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace korvella::core
