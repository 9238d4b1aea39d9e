#pragma once

#include <compare>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "records/task.hpp"

namespace korvella::core::view {

// The order of a complete task listing: open before closed (completed or
// canceled), then by due time (tasks without one last), creation time and id.
// Times compare as instants when both read as RFC 3339, else as bytes.
// Mixing the two makes the order intransitive when some times do not parse, so
// sort with std::stable_sort: its merges stay in range whatever the comparison
// answers, while std::sort's unguarded loops assume a strict weak order.
std::strong_ordering task_listing_order(const records::Task& a, const records::Task& b);

// Adds the `projectId` of every task whose id equals `project_id` when only
// ASCII letters are folded, so a project id typed in any case finds the exact ids.
void collect_matching_keys_ignore_case(std::span<const records::Task> tasks, std::string_view project_id,
                                       std::set<std::string>& keys);

}  // namespace korvella::core::view
