#include "core/view/task_order.hpp"

#include <algorithm>

#include "core/view/rfc3339.hpp"

namespace korvella::core::view {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Two times written alike — the same length, digits in the same places, the
// same other characters, a UTC "Z" at the end and no digit past nanoseconds —
// sort as their bytes do. Comparing them so spares two parses in each of the
// many comparisons of a long listing's sort; a text that does not parse sorts
// by its bytes anyway.
bool written_alike(std::string_view a, std::string_view b) {
  constexpr std::size_t k_longest = std::string_view("2000-01-01T00:00:00.000000000Z").size();
  if (a.size() != b.size() || a.size() > k_longest || a.empty() || (a.back() != 'Z' && a.back() != 'z'))
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (is_digit(a[i]) != is_digit(b[i]) || (!is_digit(a[i]) && a[i] != b[i])) return false;
  }
  return true;
}

std::strong_ordering compare_times(std::string_view a, std::string_view b) {
  if (written_alike(a, b)) return a <=> b;
  const auto instant_a = parse_rfc3339(a);
  const auto instant_b = parse_rfc3339(b);
  if (instant_a && instant_b) return *instant_a <=> *instant_b;
  return a <=> b;
}

bool is_closed(const records::Task& task) { return task.is_completed || task.canceled_at.has_value(); }

std::strong_ordering compare_due(const records::Task& a, const records::Task& b) {
  if (a.due_at && b.due_at) return compare_times(*a.due_at, *b.due_at);
  if (a.due_at) return std::strong_ordering::less;
  if (b.due_at) return std::strong_ordering::greater;
  return std::strong_ordering::equal;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace

std::strong_ordering task_listing_order(const records::Task& a, const records::Task& b) {
  if (const auto c = is_closed(a) <=> is_closed(b); c != 0) return c;
  if (const auto c = compare_due(a, b); c != 0) return c;
  if (const auto c = compare_times(a.created_at, b.created_at); c != 0) return c;
  return a.id <=> b.id;
}

void collect_matching_keys_ignore_case(std::span<const records::Task> tasks, std::string_view project_id,
                                       std::set<std::string>& keys) {
  for (const auto& task : tasks) {
    if (equal_ignoring_ascii_case(task.project_id, project_id)) keys.insert(task.project_id);
  }
}

}  // namespace korvella::core::view
