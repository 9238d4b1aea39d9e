/*
 * Checks the parts of a search that run on already decrypted JSON: parsing the kind a user types,
 * reading and tagging the kind of a hit, matching hits against a query, and counting items with
 * unreadable fields. The kind ties these together, since it decides which fields of a hit are
 * searched. User input is read leniently, while the `kind` of a hit has to be exact. No service or
 * session is needed, as each function works on its arguments alone.
 */
#include "core/search/local_search.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace korvella::core::search {
namespace {

using nlohmann::json;

TEST(ParseSearchKindTest, AcceptsEitherNumberInAnyAsciiCaseAroundBlanks) {
  // Singular and plural both count. The habit case is wrapped in a no-break space and an em space,
  // so trimming has to cover Unicode blanks and not just ASCII ones.
  const std::pair<const char*, SearchKind> cases[] = {
      {"task", SearchKind::task},           {" Tasks\t", SearchKind::task},
      {"PROJECTS", SearchKind::project},    {"label", SearchKind::label},
      {"Categories", SearchKind::category}, {"\u00a0habit\u2003", SearchKind::habit},
      {"calendars", SearchKind::calendar},
  };
  for (const auto& [text, kind] : cases) {
    const auto parsed = parse_search_kind(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(*parsed, kind) << text;
  }
}

TEST(ParseSearchKindTest, RefusesAnythingElseNamingTheFoldedWord) {
  // The message shows the word after trimming and folding, so blank input appears as an empty pair
  // of backticks. Plurals are whole words, not a stripped `s`, hence `categorys` is refused, and
  // blanks inside a word are kept.
  const std::pair<const char*, const char*> cases[] = {
      {"", "``"},
      {"  ", "``"},
      {" Blocks ", "`blocks`"},
      {"categorys", "`categorys`"},
      {"task s", "`task s`"},
      // Only ASCII letters fold: a dotless capital stays as typed.
      {"TASK\u0130", "`task\u0130`"},
  };
  for (const auto& [text, shown] : cases) {
    const auto parsed = parse_search_kind(text);
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_EQ(parsed.error().kind(), CliError::Kind::Config);
    EXPECT_EQ(parsed.error().message(), std::string("unknown search type ") + shown +
                                            " (use task | project | label | category | habit | calendar)");
  }
}

TEST(SearchHitKindTest, ReadsOnlyTheSixExactTexts) {
  // No folding and no plurals here, in contrast to the parser for typed text. A kind that is not
  // text, a missing kind and a value that is not an object all give nullopt instead of throwing.
  EXPECT_EQ(search_kind_from_matches(json{{"kind", "calendar"}}), SearchKind::calendar);
  EXPECT_EQ(search_kind_from_matches(json{{"kind", "Task"}}), std::nullopt);
  EXPECT_EQ(search_kind_from_matches(json{{"kind", "tasks"}}), std::nullopt);
  EXPECT_EQ(search_kind_from_matches(json{{"kind", 1}}), std::nullopt);
  EXPECT_EQ(search_kind_from_matches(json{{"id", "x"}}), std::nullopt);
  EXPECT_EQ(search_kind_from_matches(json::array({"task"})), std::nullopt);
}

TEST(SearchHitKindTest, TaggingReplacesAnOldKindAndLeavesNonObjectsAlone) {
  EXPECT_EQ(tag_search_hit_kind(json{{"kind", "x"}, {"name", "n"}}, SearchKind::category),
            (json{{"kind", "category"}, {"name", "n"}}));
  // Arrays and null come back unchanged; indexing them with a text key would throw in
  // nlohmann/json.
  EXPECT_EQ(tag_search_hit_kind(json::array({1}), SearchKind::task), json::array({1}));
  EXPECT_EQ(tag_search_hit_kind(nullptr, SearchKind::task), nullptr);
  EXPECT_EQ(tag_search_hit_kind(json{{"kind", "x"}}, SearchKind::calendar).dump(), R"({"kind":"calendar"})");
}

// Reduces hits to their ids so that one comparison checks both which hits matched and in what
// order.
std::vector<std::string> ids_of(const std::vector<json>& hits) {
  std::vector<std::string> ids;
  for (const json& hit : hits) ids.push_back(hit.value("id", ""));
  return ids;
}

TEST(SearchResultsMatchingTest, MatchesEachHitOnItsOwnKindsFieldsInOrder) {
  const std::vector<json> hits = {
      {{"id", "t1"}, {"kind", "task"}, {"title", "Buy milk"}, {"labels", {"Errands"}}},
      // A calendar block is searched by title only, not its location.
      {{"id", "c1"}, {"kind", "calendar"}, {"title", "Dentist"}, {"location", "milk bar"}},
      {{"id", "h1"}, {"kind", "habit"}, {"name", "Read"}, {"unit", "pages of milk"}},
      // A label is searched by name only, not a title it does not have.
      {{"id", "l1"}, {"kind", "label"}, {"title", "milk"}, {"name", "Shop"}},
      // A hit of unknown kind never matches, not even the empty query.
      {{"id", "u1"}, {"kind", "note"}, {"title", "milk"}},
      {{"id", "p1"}, {"kind", "project"}, {"name", "Home"}, {"sections", {{{"name", "Milk run"}}}}},
      {{"id", "t2"}, {"kind", "task"}, {"title", nullptr}, {"labels", {"Buy"}}, {"details", "oat milk"}},
  };
  // Each match comes from a different field: t1 by title, h1 by unit, p1 by a section name and t2
  // by details, its null title being passed over. The result keeps the input order.
  EXPECT_EQ(ids_of(search_results_matching(hits, "milk")),
            (std::vector<std::string>{"t1", "h1", "p1", "t2"}));
  // Every word has to be found, but in any order and in different fields: t2 has `Buy` among its
  // labels and `milk` in its details. h1 and p1 drop out because they lack `buy`.
  EXPECT_EQ(ids_of(search_results_matching(hits, "milk buy")), (std::vector<std::string>{"t1", "t2"}));
  // Punctuation alone leaves no word to look for, so this acts as the empty query and returns
  // every hit of a known kind.
  EXPECT_EQ(ids_of(search_results_matching(hits, "--")),
            (std::vector<std::string>{"t1", "c1", "h1", "l1", "p1", "t2"}));
  // Accents are kept: "crème" is not "creme".
  const std::vector<json> accented = {
      {{"id", "t3"}, {"kind", "task"}, {"title", "Cr\u00e8me BR\u00dbL\u00c9E"}}};
  EXPECT_EQ(ids_of(search_results_matching(accented, "creme")), std::vector<std::string>{});
  // Case folding in a query goes beyond ASCII, unlike that of a typed kind, and a word may match
  // just part of a longer one, as `brûl` does here.
  EXPECT_EQ(ids_of(search_results_matching(accented, "CR\u00c8ME br\u00fbl")),
            std::vector<std::string>{"t3"});
}

TEST(CountUnreadableItemsTest, CountsOnlyItemsListingAFieldThatDidNotOpen) {
  const std::vector<json> items = {
      {{"id", "a"}, {"__undecryptable", {"title"}}},                                   // counted
      {{"id", "b"}, {"__needs_newer_client", {"details"}}},                            // counted
      {{"id", "c"}, {"__undecryptable", {"project"}}, {"__needs_newer_client", {"title"}}},  // once
      {{"id", "d"}, {"__undecryptable", json::array()}},                               // empty list
      {{"id", "e"}, {"__needs_newer_client", json::array()}, {"title", "x"}},          // empty list
      {{"id", "f"}, {"__undecryptable", "title"}},                                     // not a list
      {{"id", "g"}, {"title", "fine"}},
      json::array({"__undecryptable"}),                                                // not an object
  };
  // Items a, b and c count. Item c carries both marks but adds one, because items are counted and
  // not fields.
  EXPECT_EQ(count_unreadable_items(items), 3u);
  // Skipping the first three leaves d onwards, where a mark is empty, not a list or absent, or the
  // item is not an object.
  EXPECT_EQ(count_unreadable_items(std::span(items).subspan(3)), 0u);
}

}  // namespace
}  // namespace korvella::core::search
