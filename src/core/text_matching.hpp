#pragma once

#include <compare>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvella::core {

// Titles and names are sealed, so the service cannot search, filter or sort by
// them: every text comparison happens here, on the opened JSON views. A member
// that is missing or of another JSON type counts as absent throughout.

// Where the searchable text of a record lies.
struct SearchSelector {
  enum class Form { text, text_list, object_list };
  Form form;
  std::string_view member;
  std::string_view sub_member;  // object_list only
};

// The selectors of a search hit's kind ("task", "project", "label", "category",
// "habit", "calendar"); nothing for any other kind, whose hits never match.
std::optional<std::span<const SearchSelector>> search_selectors_for_kind(std::string_view kind);

// Lower-cased runs of alphanumeric characters (Alphabetic, or a number of
// category Nd, Nl or No), in order.
std::vector<std::string> search_tokens(std::string_view text);

// Every query token occurs as a substring of the record's tokens joined by
// spaces; a query without tokens matches everything.
bool matches_search_query(const nlohmann::json& record, std::string_view query,
                          std::span<const SearchSelector> selectors);

// The task listing's title filter: the trimmed, lower-cased needle occurs in the
// lower-cased text (none when the task has no title). An empty needle keeps
// every task.
bool text_contains_ci(std::optional<std::string_view> text, std::string_view needle);

// Ascending order by the trimmed, lower-cased member text; records without one
// go last; ties fall back to the "id" bytes. Meant for a stable sort.
// The parts of that order read once per record: the trimmed, lower-cased text
// (none when there is no text or nothing is left), and the id.
std::optional<std::string> text_sort_key(std::optional<std::string_view> text);
std::strong_ordering compare_text_sort_keys(const std::optional<std::string>& key_a, std::string_view id_a,
                                            const std::optional<std::string>& key_b, std::string_view id_b);
std::strong_ordering compare_by_text_field(const nlohmann::json& a, const nlohmann::json& b,
                                           std::string_view member);

}  // namespace korvella::core
