/*
 * Checks how records are searched and sorted by their text. A query is cut into lowercase tokens,
 * the kind's selectors pick which members of a JSON record hold searchable text, and a record
 * matches when each token occurs somewhere in that text. The query cases are a table run through
 * one parameterised test, with the selector lookup shared by a helper. Two simpler operations are
 * tested apart from this path: a substring test that folds case but does not tokenise, and a
 * three-way comparison used as a sort order.
 */
#include "core/text_matching.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace korvella::core {
namespace {

using Strings = std::vector<std::string>;

// An unknown kind is reported as a test failure but still yields an empty span, so the calling
// test goes on without reading an empty optional.
std::span<const SearchSelector> selectors(std::string_view kind) {
  const auto found = search_selectors_for_kind(kind);
  EXPECT_TRUE(found.has_value()) << kind;
  return found.value_or(std::span<const SearchSelector>{});
}

TEST(SearchTokensTest, SplitsAtEverythingButAlphanumerics) {
  EXPECT_EQ(search_tokens("Buy-Milk!"), (Strings{"buy", "milk"}));
  // The literal is broken before "d" because a hex escape takes in every hex digit that follows
  // it, and d is one. Joined, the bytes E2 80 94 stand between c and d and separate them, as the
  // underscore separates a1 from b2.
  EXPECT_EQ(search_tokens("  a1_b2  c\xE2\x80\x94"
                          "d "),
            (Strings{"a1", "b2", "c", "d"}));
  EXPECT_EQ(search_tokens("?!... --"), Strings{});
  EXPECT_EQ(search_tokens(""), Strings{});
  // Letters of any script, decimal digits of any script, letter numbers (Roman
  // numeral two) and other numbers (superscript two) all belong to tokens.
  EXPECT_EQ(search_tokens("\xC3\x89T\xC3\x89 \xD9\xA3\xD9\xA4 \xE2\x85\xA1x \xC2\xB2"),
            (Strings{"\xC3\xA9t\xC3\xA9", "\xD9\xA3\xD9\xA4", "\xE2\x85\xB1x", "\xC2\xB2"}));
  // An emoji is a symbol: a separator.
  EXPECT_EQ(search_tokens("tea\xF0\x9F\x8D\xB5time"), (Strings{"tea", "time"}));
}

// One row of the query table. The name becomes part of the test's name, so GoogleTest needs it
// unique and made of ASCII letters, digits and underscores only.
struct QueryCase {
  const char* name;
  const char* kind;
  nlohmann::json record;
  const char* query;
  bool matches;
};

class MatchesSearchQueryTest : public ::testing::TestWithParam<QueryCase> {};

TEST_P(MatchesSearchQueryTest, Matches) {
  const auto& c = GetParam();
  EXPECT_EQ(matches_search_query(c.record, c.query, selectors(c.kind)), c.matches);
}

// Members of the wrong type are mixed in on purpose: null details, a number among the labels, a
// subtask with a numeric title and one that is a bare string. Each case using this record
// therefore also shows that they don't stop the search from reaching the good members.
const nlohmann::json k_task = {
    {"kind", "task"},
    {"taskKey", "KOR-12"},
    {"title", "Get some BUTTERMILK and bread"},
    {"details", nullptr},
    {"labels", {"Errands", 7, "H\xC3\x84NDLER"}},
    {"subtasks", {{{"taskKey", "KOR-13"}, {"title", "Call the bakery"}}, {{"title", 5}}, "stray"}},
};

// In by_subtask_key the query becomes "kor" and "13". The task's own key is KOR-12, so "13" can
// only be found in the subtask's key. A query of punctuation alone leaves no tokens, so nothing is
// required and even an empty record matches.
INSTANTIATE_TEST_SUITE_P(
    Records, MatchesSearchQueryTest,
    ::testing::Values(
        QueryCase{"words_any_order_and_case", "task", {{"title", "milk and BUY later"}}, "Buy-Milk!", true},
        QueryCase{"token_inside_longer_word", "task", k_task, "milk", true},
        QueryCase{"all_tokens_required", "task", k_task, "milk cheese", false},
        QueryCase{"by_label_name", "task", k_task, "errands", true},
        QueryCase{"by_subtask_title", "task", k_task, "bakery", true},
        QueryCase{"by_subtask_key", "task", k_task, "kor 13", true},
        QueryCase{"accented_capitals", "task", k_task, "h\xC3\xA4ndler", true},
        QueryCase{
            "accented_small_matches_capital_query", "task", {{"title", "caf\xC3\xA9"}}, "CAF\xC3\x89", true},
        QueryCase{"non_ascii_digits", "task", {{"title", "room \xD9\xA3\xD9\xA4"}}, "\xD9\xA3", true},
        QueryCase{"digits_not_equal_across_scripts", "task", {{"title", "room 34"}}, "\xD9\xA3", false},
        QueryCase{"punctuation_only_query_matches_empty_record", "task", nlohmann::json::object(), "?!",
                  true},
        QueryCase{"no_text_no_match",
                  "task",
                  {{"title", nullptr}, {"labels", nlohmann::json::array()}},
                  "a",
                  false},
        QueryCase{"blank_texts_no_match", "task", {{"title", "  "}, {"details", "--"}}, "a", false},
        // Tokens are joined with single spaces, so a query token may span a word
        // boundary only where the record really has those words next to each other.
        QueryCase{
            "no_match_across_members", "project", {{"name", "ab"}, {"taskKeyPrefix", "cd"}}, "abcd", false},
        QueryCase{"project_section_name",
                  "project",
                  {{"name", "Home"}, {"sections", {{{"name", "Garden shed"}}}}},
                  "shed",
                  true},
        QueryCase{"project_ignores_task_members", "project", {{"title", "shed"}}, "shed", false},
        QueryCase{"habit_category", "habit", {{"name", "Run"}, {"category", "Fitness"}}, "fitness", true},
        QueryCase{"label_wrong_type", "label", {{"name", 12}}, "12", false},
        QueryCase{"calendar_title", "calendar", {{"title", "Standup"}}, "stand", true}),
    [](const auto& info) { return info.param.name; });

TEST(SearchSelectorsTest, KnowsOnlySearchKinds) {
  for (const char* kind : {"task", "project", "label", "category", "habit", "calendar"}) {
    EXPECT_TRUE(search_selectors_for_kind(kind).has_value()) << kind;
  }
  EXPECT_FALSE(search_selectors_for_kind("comment").has_value());
  EXPECT_FALSE(search_selectors_for_kind("Task").has_value());
  // The count is fixed, so adding or removing a task selector fails here until the number is
  // changed with it.
  EXPECT_EQ(search_selectors_for_kind("task")->size(), 7u);
}

TEST(TextContainsCiTest, Table) {
  const std::string_view title = "Renew PASSPORT \xC3\x84mter";
  EXPECT_TRUE(text_contains_ci(title, "passport"));
  // Trimming leaves "sport", which is found inside PASSPORT: a match need not start at a word.
  EXPECT_TRUE(text_contains_ci(title, "  sport \t"));  // needle trimmed
  EXPECT_TRUE(text_contains_ci(title, "\xC3\xA4mter"));
  EXPECT_FALSE(text_contains_ci(title, "visa"));
  // The text is not trimmed: the space inside still has to match.
  EXPECT_TRUE(text_contains_ci(title, "w p"));
  // A needle of spaces keeps every task, even one without a title.
  EXPECT_TRUE(text_contains_ci(std::nullopt, "   "));
  EXPECT_FALSE(text_contains_ci(std::nullopt, "a"));
}

// Rows 3 and 4 both reduce to "alpha", so their ids decide. Row 4 stands first in the input, so a
// stable sort without the id rule would give 4, 3. Then come "beta" and the row with no name.
TEST(CompareByTextFieldTest, SortsTrimmedFoldedNamesThenAbsentThenById) {
  std::vector<nlohmann::json> rows = {
      {{"id", "1"}, {"name", "beta"}},
      {{"id", "4"}, {"name", "Alpha"}},
      {{"id", "2"}},
      {{"id", "3"}, {"name", "  alpha \t"}},
  };
  std::stable_sort(rows.begin(), rows.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
    return compare_by_text_field(a, b, "name") < 0;
  });
  Strings ids;
  for (const auto& row : rows) ids.push_back(row["id"]);
  EXPECT_EQ(ids, (Strings{"3", "4", "1", "2"}));
}

TEST(CompareByTextFieldTest, Rules) {
  // The typed parameters let the checks below pass bare braced lists, which convert to JSON
  // objects here.
  const auto cmp = [](const nlohmann::json& a, const nlohmann::json& b) {
    return compare_by_text_field(a, b, "name");
  };
  // A prefix comes first; bytes decide, not locale.
  EXPECT_EQ(cmp({{"name", "ab"}}, {{"name", "abc"}}), std::strong_ordering::less);
  // The byte 7A of "z" is below C3, the first byte of the other name.
  EXPECT_EQ(cmp({{"name", "z"}}, {{"name", "\xC3\xA4"}}), std::strong_ordering::less);
  // Blank and non-text names count as absent and go last.
  EXPECT_EQ(cmp({{"name", "  "}, {"id", "a"}}, {{"name", "zz"}, {"id", "b"}}), std::strong_ordering::greater);
  // A number and a null both count as absent, which makes the names equal and leaves "a" before
  // "b" to decide.
  EXPECT_EQ(cmp({{"name", 1}, {"id", "a"}}, {{"name", nullptr}, {"id", "b"}}), std::strong_ordering::less);
  // Equal names fall back to id bytes; a missing id is the empty text.
  EXPECT_EQ(cmp({{"name", "X"}, {"id", "b"}}, {{"name", "x"}, {"id", "a"}}), std::strong_ordering::greater);
  EXPECT_EQ(cmp({{"name", "x"}}, {{"name", "x"}, {"id", "a"}}), std::strong_ordering::less);
  // An id that is not text counts as empty too, so 9 equals a missing id.
  EXPECT_EQ(cmp({{"name", "x"}, {"id", 9}}, {{"name", "x"}}), std::strong_ordering::equal);
}

}  // namespace
}  // namespace korvella::core
