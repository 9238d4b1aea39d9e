/*
 * Defines the order of a task listing twice, once on records and once on keys prepared for
 * sorting, and both must give the same answer for every pair. TimeLayouts::read does the costly
 * work once per time, parsing it and packing its digits into a number, so that comparing keys is
 * mostly comparing integers. compare_keys holds the key order for both public forms, which differ
 * only in whether texts may be consulted. A change to one criterion therefore has to be made in
 * compare_keys and in task_listing_order alike.
 */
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
constexpr std::size_t k_longest_alike = std::string_view("2000-01-01T00:00:00.000000000Z").size();

bool may_be_written_alike(std::string_view text) {
  // The empty test must come first, since back() on an empty view is undefined.
  return !text.empty() && text.size() <= k_longest_alike && (text.back() == 'Z' || text.back() == 'z');
}

bool written_alike(std::string_view a, std::string_view b) {
  // Checking only `a` is enough: its last character is a letter, and the loop below requires `b`
  // to have the same one there. "Z" and "z" are thus not alike.
  if (a.size() != b.size() || !may_be_written_alike(a)) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (is_digit(a[i]) != is_digit(b[i]) || (!is_digit(a[i]) && a[i] != b[i])) return false;
  }
  return true;
}

// The order's comparisons of texts go through `texts`, which gives them or,
// for keys that do not hold their texts, nothing; so both public comparisons
// below share one definition of the order.
using TextOrder = std::optional<std::strong_ordering> (*)(std::string_view, std::string_view);

std::optional<std::strong_ordering> with_texts(std::string_view a, std::string_view b) { return a <=> b; }
std::optional<std::strong_ordering> without_texts(std::string_view, std::string_view) { return std::nullopt; }

std::optional<std::strong_ordering> compare_order_times(const OrderTime& a, const OrderTime& b, TextOrder texts) {
  // Layout numbers mean something only within the TimeLayouts that gave them, so both keys must
  // come from the same one.
  if (a.layout != 0 && a.layout == b.layout) {
    // For example, 09:00:00 and 10:30:00 on 2024-05-01 compare as 20240501090000 and
    // 20240501103000. With nine fraction digits a time has 23 digits, so the last four are left to
    // the texts.
    if (a.leading_digits != b.leading_digits) return a.leading_digits <=> b.leading_digits;
    if (a.all_digits_leading) return std::strong_ordering::equal;
    return texts(a.text, b.text);
  }
  if (a.parses && b.parses) return a.instant <=> b.instant;
  return texts(a.text, b.text);
}

std::optional<std::strong_ordering> compare_keys(const TaskOrderKey& a, const TaskOrderKey& b, TextOrder texts) {
  if (const auto c = a.closed <=> b.closed; c != 0) return c;
  if (a.has_due && b.has_due) {
    const auto c = compare_order_times(a.due, b.due, texts);
    // An undecided due time has to end the comparison here. Going on to the creation time would
    // give an answer the full order might contradict.
    if (!c || *c != 0) return c;
  } else if (a.has_due != b.has_due) {
    return a.has_due ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  const auto c = compare_order_times(a.created, b.created, texts);
  if (!c || *c != 0) return c;
  // The prefixes must be filled in both keys or in neither; a 0 in just one would be compared as
  // if it were that id's first bytes.
  if (a.id_prefix != b.id_prefix) return a.id_prefix <=> b.id_prefix;
  return texts(a.id, b.id);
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
  // The sizes are compared first because std::equal reads as many characters of `b` as `a` has.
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

OrderTime TimeLayouts::read(std::string_view text) {
  OrderTime time;
  // The text is only viewed, so the caller's string must outlive the returned time.
  time.text = text;
  if (const auto instant = parse_rfc3339(text)) {
    time.instant = *instant;
    time.parses = true;
  }
  if (!may_be_written_alike(text)) return time;
  // 19 decimal digits always fit in 64 bits.
  constexpr int k_leading_digits = 19;
  int digits = 0;
  m_scratch.assign(text);
  for (char& c : m_scratch) {
    if (!is_digit(c)) continue;
    // Digits past the nineteenth are counted but not added, which is how all_digits_leading is
    // known below.
    if (digits++ < k_leading_digits) time.leading_digits = time.leading_digits * 10 + static_cast<unsigned>(c - '0');
    c = '0';
  }
  time.all_digits_leading = digits <= k_leading_digits;
  auto found = m_numbers.find(m_scratch);
  // The size is read before the insertion, so the first layout gets 1 and 0 stays free to mean no
  // layout.
  if (found == m_numbers.end())
    found = m_numbers.emplace(m_scratch, static_cast<std::uint32_t>(m_numbers.size() + 1)).first;
  time.layout = found->second;
  return time;
}

std::strong_ordering compare_order_keys(const TaskOrderKey& a, const TaskOrderKey& b) {
  // with_texts answers for every pair, so the optional dereferenced here always holds a value.
  return *compare_keys(a, b, with_texts);
}

std::optional<std::strong_ordering> compare_order_keys_held(const TaskOrderKey& a, const TaskOrderKey& b) {
  return compare_keys(a, b, without_texts);
}

std::uint64_t order_prefix(std::string_view text) {
  std::uint64_t prefix = 0;
  // "AB" gives 0x4142000000000000. The cast to unsigned char keeps a byte above 0x7F from being
  // sign-extended over the bytes already shifted in.
  for (std::size_t i = 0; i < 8; ++i)
    prefix = (prefix << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0U);
  return prefix;
}

void collect_matching_keys_ignore_case(const std::set<std::string>& project_ids, std::string_view project_id,
                                       std::set<std::string>& keys) {
  for (const auto& id : project_ids) {
    // Ids are added in their stored spelling, so "p1" and "P1" both go in when both exist, and
    // what `keys` already held stays.
    if (equal_ignoring_ascii_case(id, project_id)) keys.insert(id);
  }
}

}  // namespace korvella::core::view
