#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/view/rfc3339.hpp"
#include "records/task.hpp"

namespace korvella::core::view {

// The order of a complete task listing: open before closed (completed or
// canceled), then by due time (tasks without one last), creation time and id.
// Times compare as instants when both read as RFC 3339, else as bytes.
// Mixing the two makes the order intransitive when some times do not parse, so
// sort with std::stable_sort: its merges stay in range whatever the comparison
// answers, while std::sort's unguarded loops assume a strict weak order.
std::strong_ordering task_listing_order(const records::Task& a, const records::Task& b);

// One time of that order read once, for a listing that compares each task
// many times: its text, its instant when it reads as one, and its layout (the
// text with every digit taken as 0), numbered so that two times are written
// alike exactly when they have the same nonzero layout number. Two times
// written alike differ first at a digit, so the number their leading digits
// make orders them as their bytes do, and when it holds every digit, equal
// numbers are equal texts: a sort need not read the texts at all.
struct OrderTime {
  std::string_view text;
  Instant instant;     // when `parses`
  bool parses = false;
  bool all_digits_leading = false;   // with a layout: leading_digits holds every digit
  std::uint32_t layout = 0;          // 0: a layout never written alike with another
  std::uint64_t leading_digits = 0;  // with a layout: its first 19 digits as one number
};

// The layouts met in one listing, numbered from 1.
class TimeLayouts {
 public:
  OrderTime read(std::string_view text);

 private:
  std::map<std::string, std::uint32_t, std::less<>> m_numbers;
  std::string m_scratch;
};

// What task_listing_order reads of a task, its texts viewed where the caller
// keeps them.
struct TaskOrderKey {
  bool closed = false;
  bool has_due = false;
  OrderTime due;  // when `has_due`
  OrderTime created;
  std::string_view id;
  std::uint64_t id_prefix = 0;  // order_prefix(id), or 0 in both keys compared
};

// The first eight bytes of a text as one big-endian number, zeros after a
// shorter text: two prefixes that differ order their texts as the bytes do.
std::uint64_t order_prefix(std::string_view text);

// task_listing_order on keys: the same answer for every pair of tasks, so a
// stable sort of keys puts tasks in the same order as a stable sort of records.
std::strong_ordering compare_order_keys(const TaskOrderKey& a, const TaskOrderKey& b);
// The same answer from keys whose texts are left empty, when the numbers they
// hold decide it; nothing when only the texts can (a time that does not parse,
// digits past the nineteenth, ids alike in their first eight bytes).
std::optional<std::strong_ordering> compare_order_keys_held(const TaskOrderKey& a, const TaskOrderKey& b);

// Adds every one of the project ids that equals `project_id` when only ASCII
// letters are folded, so a project id typed in any case finds the exact ids.
void collect_matching_keys_ignore_case(const std::set<std::string>& project_ids, std::string_view project_id,
                                       std::set<std::string>& keys);

}  // namespace korvella::core::view
