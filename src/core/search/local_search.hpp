#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/tasks/task_listing.hpp"
#include "core/view/listing_printer.hpp"
#include "session/session.hpp"

// Search over opened content. The service holds only ciphertext, so it cannot be
// asked: every candidate of the kinds wanted is read, opened here, and the query
// is matched against what opened. Content that does not open is kept among the
// candidates, so the caller can say that some of it could not be searched.
namespace korvella::core::search {

// In fetch order; "calendar" is a calendar block.
enum class SearchKind { task, project, label, category, habit, calendar };

inline constexpr SearchKind k_search_kinds[] = {SearchKind::task,  SearchKind::project,
                                                SearchKind::label, SearchKind::category,
                                                SearchKind::habit, SearchKind::calendar};

std::string_view search_kind_text(SearchKind kind);

// A kind from free text: trimmed, ASCII letters folded, singular or plural.
[[nodiscard]] Result<SearchKind> parse_search_kind(std::string_view text);

// The hit's "kind" when it is one of the six texts exactly; nothing otherwise.
std::optional<SearchKind> search_kind_from_matches(const nlohmann::json& hit);

// The view with "kind" set (replacing one it had); a view that is not an object
// comes back as it was.
nlohmann::json tag_search_hit_kind(nlohmann::json view, SearchKind kind);

// The hits, in order, of a known kind that the query matches on that kind's fields.
std::vector<nlohmann::json> search_results_matching(std::span<const nlohmann::json> hits,
                                                    std::string_view query);

// How many items carry a non-empty "__undecryptable" or "__needs_newer_client"
// list: candidates whose content was searched only in part, matched or not.
std::size_t count_unreadable_items(std::span<const nlohmann::json> items);

struct SearchScope {
  std::optional<SearchKind> kind;    // absent: every kind
  std::optional<std::string> week;   // habits: the week start; absent: the service's week
  std::optional<std::string> start;  // calendar blocks: the window; absent: the service's
  std::optional<std::string> end;
};

struct SearchOutcome {
  std::vector<nlohmann::json> matches;  // tagged, in fetch order
  std::size_t searched = 0;             // every candidate examined
  std::size_t unreadable = 0;           // candidates searched only in part (count_unreadable_items)
  view::SearchedItems markers;          // what the candidates' markers say, for the printer
};

// Whether a search in this scope looks at tasks.
bool searches_tasks(const SearchScope& scope);

// Reads and opens every candidate of the scope's kinds, one kind after another,
// keeping those the query matches; a candidate that does not match is let go
// as soon as it is judged. Any failing read ends the search. With
// `fetched_tasks` (every task, from tasks::fetch_listed_tasks) the tasks are
// searched from those rather than fetched here.
[[nodiscard]] Result<SearchOutcome> search_content(
    session::Session& session, ByteView dek, std::string_view query, const SearchScope& scope,
    std::optional<tasks::TaskList> fetched_tasks = std::nullopt);

}  // namespace korvella::core::search
