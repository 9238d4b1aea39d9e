/*
 * Searches opened content locally, taking the kinds in a fixed order and judging candidates one by
 * one. For each kind in scope, search_content has examine_candidates read the views and pass them
 * to a callback, which tags, counts and matches each. One table of words ties the kinds to their
 * texts, for tagging, for parsing user input and for reading a tag back. search_results_matching
 * applies the same match to hits that already carry their tag.
 */
#include "core/search/local_search.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "base/try.hpp"
#include "core/calendars/calendar_listings.hpp"
#include "core/content_views.hpp"
#include "core/habits/habit_listings.hpp"
#include "core/tasks/task_listing.hpp"
#include "core/text_matching.hpp"
#include "core/view/view_markers.hpp"

namespace korvella::core::search {
namespace {

struct KindWords {
  SearchKind kind;
  std::string_view singular;
  std::string_view plural;
};
// Each kind needs a row here: without one its tag would be empty text, and neither parsing nor
// reading a tag back could yield it.
constexpr KindWords k_kind_words[] = {
    {SearchKind::task, "task", "tasks"},    {SearchKind::project, "project", "projects"},
    {SearchKind::label, "label", "labels"}, {SearchKind::category, "category", "categories"},
    {SearchKind::habit, "habit", "habits"}, {SearchKind::calendar, "calendar", "calendars"},
};

using Views = std::vector<nlohmann::json>;
using Examine = std::function<void(nlohmann::json&&)>;

bool matches_query(const nlohmann::json& hit, SearchKind kind, std::string_view query) {
  const auto selectors = search_selectors_for_kind(search_kind_text(kind));
  // The fields compared depend on the kind; a kind with no selectors matches nothing.
  return selectors && matches_search_query(hit, query, *selectors);
}

bool lists_a_field(const nlohmann::json& item, std::string_view marker) {
  const auto found = item.find(marker);
  // An empty list says that nothing was left unread, so [] gives false and ["name"] gives true.
  return found != item.end() && found->is_array() && !found->empty();
}

bool searched_in_part(const nlohmann::json& item) {
  // Either marker is enough, and an item with both still counts once.
  return item.is_object() && (lists_a_field(item, view::k_undecryptable_marker) ||
                              lists_a_field(item, view::k_needs_newer_client_marker));
}

Result<Views> candidates_of(session::Session& session, ByteView dek, SearchKind kind,
                            const SearchScope& scope) {
  switch (kind) {
    case SearchKind::task:
      return Views{};  // handed over one by one: see examine_candidates
    case SearchKind::project:
      return list_project_views(session, dek);
    case SearchKind::label:
      return list_label_views(session, dek);
    case SearchKind::category:
      return habits::list_habit_category_views(session, dek, false);
    case SearchKind::habit:
      return habits::list_habit_views(session, dek, {.week_start = scope.week, .include_archived = false});
    case SearchKind::calendar:
      return calendars::list_calendar_block_views(session, dek, {.start = scope.start, .end = scope.end});
  }
  return Views{};
}

// Every candidate of one kind to `examine`. Tasks are the many: their views
// come one at a time, so a search never holds every task's view.
Result<void> examine_candidates(session::Session& session, ByteView dek, SearchKind kind,
                                const SearchScope& scope, std::optional<tasks::TaskList>& fetched_tasks,
                                const Examine& examine) {
  if (kind == SearchKind::task) {
    // Completed and canceled tasks are searched too.
    tasks::TaskListQuery every_task;
    every_task.include_closed = true;
    if (fetched_tasks) {
      // The list is moved out but the optional stays engaged, so this branch may run only once per
      // search. It does, because k_search_kinds names tasks once.
      TRY(tasks::for_each_fetched_task(session, dek, every_task, std::move(*fetched_tasks), examine));
    } else {
      TRY(tasks::for_each_listed_task(session, dek, every_task, examine));
    }
    return {};
  }
  // The other kinds are loaded whole before the first is examined, so a failed read hands over
  // none of that kind.
  TRY_ASSIGN(Views views, candidates_of(session, dek, kind, scope));
  for (nlohmann::json& view : views) examine(std::move(view));
  return {};
}

}  // namespace

std::string_view search_kind_text(SearchKind kind) {
  for (const KindWords& words : k_kind_words)
    if (words.kind == kind) return words.singular;
  return {};
}

Result<SearchKind> parse_search_kind(std::string_view text) {
  // Folding comes before the comparison, so " Categories " becomes "categories" and gives the
  // category kind. The error text shows the folded word too.
  const std::string word = ascii_lowercase(trim_white_space(text));
  for (const KindWords& words : k_kind_words)
    if (word == words.singular || word == words.plural) return words.kind;
  return std::unexpected(CliError::config(fmt::format(
      "unknown search type `{}` (use task | project | label | category | habit | calendar)", word)));
}

std::optional<SearchKind> search_kind_from_matches(const nlohmann::json& hit) {
  if (!hit.is_object()) return std::nullopt;
  const auto kind = hit.find("kind");
  if (kind == hit.end() || !kind->is_string()) return std::nullopt;
  // Tags are compared as they stand, with no trimming, folding or plurals: "task" is known here,
  // "tasks" and "Task" are not.
  for (const KindWords& words : k_kind_words)
    if (kind->get_ref<const std::string&>() == words.singular) return words.kind;
  return std::nullopt;
}

nlohmann::json tag_search_hit_kind(nlohmann::json view, SearchKind kind) {
  // Without the test, indexing by key would turn a null view into an object and throw on an array
  // or a string.
  if (view.is_object()) view["kind"] = search_kind_text(kind);
  return view;
}

std::vector<nlohmann::json> search_results_matching(std::span<const nlohmann::json> hits,
                                                    std::string_view query) {
  std::vector<nlohmann::json> matching;
  for (const nlohmann::json& hit : hits) {
    const auto kind = search_kind_from_matches(hit);
    // A hit without a known tag is dropped, since the tag decides which fields the query is held
    // against.
    if (kind && matches_query(hit, *kind, query)) matching.push_back(hit);
  }
  return matching;
}

std::size_t count_unreadable_items(std::span<const nlohmann::json> items) {
  return static_cast<std::size_t>(std::count_if(items.begin(), items.end(), searched_in_part));
}

bool searches_tasks(const SearchScope& scope) { return !scope.kind || *scope.kind == SearchKind::task; }

Result<SearchOutcome> search_content(session::Session& session, ByteView dek, std::string_view query,
                                     const SearchScope& scope, std::optional<tasks::TaskList> fetched_tasks) {
  SearchOutcome outcome;
  for (const SearchKind kind : k_search_kinds) {
    if (scope.kind && *scope.kind != kind) continue;
    // A failed read of one kind returns the error at once, and the matches gathered from earlier
    // kinds are given up with it.
    TRY(examine_candidates(session, dek, kind, scope, fetched_tasks, [&](nlohmann::json&& view) {
      nlohmann::json hit = tag_search_hit_kind(std::move(view), kind);
      // Counting and marker collection come before the match, because a matching hit is moved away
      // at the end and the totals must cover the others too. With 40 candidates, 2 of them marked
      // and 3 matching, searched is 40, unreadable 2 and matches holds 3; a marked candidate can
      // also be a match.
      ++outcome.searched;
      if (searched_in_part(hit)) ++outcome.unreadable;
      outcome.markers.add(hit);
      if (hit.is_object() && matches_query(hit, kind, query)) outcome.matches.push_back(std::move(hit));
    }));
  }
  return outcome;
}

}  // namespace korvella::core::search
