/*
 * Matches, filters and orders opened JSON records by their text. A search takes the selectors of a
 * record's kind, collects the texts they point at, and reduces both these and the query to
 * lower-cased alphanumeric tokens before it looks for substrings. The title filter and the sort
 * keys skip the tokens and work on lower-cased text as it stands, so punctuation counts there but
 * not in a search.
 */
#include "core/text_matching.hpp"

#include <unicode/utf8.h>

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "base/unicode_library.hpp"
#include "core/view/item_fields.hpp"

namespace korvella::core {
namespace {

using Form = SearchSelector::Form;

// Subtasks are listed twice because a selector names a single sub_member: one entry reads each
// subtask's key, the other its title.
constexpr std::array k_task_selectors{
    SearchSelector{Form::text, "taskKey", {}},
    SearchSelector{Form::text, "title", {}},
    SearchSelector{Form::text, "details", {}},
    SearchSelector{Form::text, "project", {}},
    SearchSelector{Form::text_list, "labels", {}},
    SearchSelector{Form::object_list, "subtasks", "taskKey"},
    SearchSelector{Form::object_list, "subtasks", "title"},
};
constexpr std::array k_project_selectors{
    SearchSelector{Form::text, "taskKeyPrefix", {}},
    SearchSelector{Form::text, "name", {}},
    SearchSelector{Form::object_list, "sections", "name"},
};
constexpr std::array k_name_selectors{SearchSelector{Form::text, "name", {}}};
constexpr std::array k_habit_selectors{
    SearchSelector{Form::text, "name", {}},
    SearchSelector{Form::text, "description", {}},
    SearchSelector{Form::text, "unit", {}},
    SearchSelector{Form::text, "category", {}},
};
constexpr std::array k_calendar_selectors{SearchSelector{Form::text, "title", {}}};

// The span views one of the arrays above, which have static storage, so a span handed out by the
// lookup stays valid for the whole run.
struct KindSelectors {
  std::string_view kind;
  std::span<const SearchSelector> selectors;
};
constexpr std::array k_kind_selectors{
    KindSelectors{"task", k_task_selectors},   KindSelectors{"project", k_project_selectors},
    KindSelectors{"label", k_name_selectors},  KindSelectors{"category", k_name_selectors},
    KindSelectors{"habit", k_habit_selectors}, KindSelectors{"calendar", k_calendar_selectors},
};

// ASCII is answered here, so that ASCII text never loads ICU: its alphabetic
// characters are the letters and its only numbers the digits.
bool is_alphanumeric(UChar32 c) {
  // U8_NEXT gives a negative value for ill-formed bytes, so broken UTF-8 separates tokens and
  // never becomes part of one.
  if (c < 0) return false;
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  const UnicodeFunctions& icu = unicode_functions();
  if (icu.is_alphabetic(c)) return true;
  // Superscript two, for example, is not Alphabetic and gets in only through its category, No.
  const auto category = icu.char_type(c);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

using view::member_text;

// The collected views point into the record's own strings, so the record must stay alive and
// unchanged while they are used. A list element that does not fit the form is skipped and the rest
// are still read.
void collect_texts(const nlohmann::json& record, const SearchSelector& selector,
                   std::vector<std::string_view>& out) {
  if (selector.form == Form::text) {
    if (const auto text = member_text(record, selector.member)) out.push_back(*text);
    return;
  }
  const auto* list = view::member(record, selector.member);
  if (list == nullptr || !list->is_array()) return;
  for (const auto& element : *list) {
    if (selector.form == Form::text_list) {
      if (element.is_string()) out.emplace_back(element.get_ref<const std::string&>());
    } else if (const auto text = member_text(element, selector.sub_member)) {
      out.emplace_back(*text);
    }
  }
}

// The pieces, in order, with one space between each two.
template <class Pieces>
std::string join(const Pieces& pieces) {
  std::string out;
  for (const auto& piece : pieces) {
    if (!out.empty()) out.push_back(' ');
    out += piece;
  }
  return out;
}

// A record without an id compares as the empty string, so it comes first among records whose text
// ties.
std::string_view id_of(const nlohmann::json& record) {
  return member_text(record, "id").value_or(std::string_view{});
}

}  // namespace

std::optional<std::span<const SearchSelector>> search_selectors_for_kind(std::string_view kind) {
  for (const auto& entry : k_kind_selectors) {
    if (entry.kind == kind) return entry.selectors;
  }
  return std::nullopt;
}

// "Fix-up v2" gives "fix", "up" and "v2": the hyphen and the space both end a run.
std::vector<std::string> search_tokens(std::string_view text) {
  const std::string lower = lowercase_chars(text);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(lower.data());
  const std::size_t length = lower.size();
  std::vector<std::string> tokens;
  std::string current;
  for (std::size_t i = 0; i < length;) {
    // U8_NEXT moves i past the whole character, so its first byte is remembered to copy all of its
    // bytes at once.
    const std::size_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (is_alphanumeric(c)) {
      current.append(lower, start, i - start);
    } else if (!current.empty()) {
      tokens.push_back(std::move(current));
      // A moved-from string has unspecified content, so it is emptied before the next run is
      // gathered.
      current.clear();
    }
  }
  // Text that ends inside a run has no separator left to push its last token.
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

bool matches_search_query(const nlohmann::json& record, std::string_view query,
                          std::span<const SearchSelector> selectors) {
  const auto query_tokens = search_tokens(query);
  if (query_tokens.empty()) return true;

  std::vector<std::string_view> texts;
  for (const auto& selector : selectors) collect_texts(record, selector, texts);
  // Joining the texts with a space keeps the end of one from fusing with the start of the next.
  // Tokens hold no spaces, so a query token must lie within one record token: "as" matches the
  // title "Task a-b", while "ab" does not, since the haystack is "task a b".
  const std::string haystack = join(search_tokens(join(texts)));
  if (haystack.empty()) return false;

  for (const auto& token : query_tokens) {
    if (haystack.find(token) == std::string::npos) return false;
  }
  return true;
}

bool text_contains_ci(std::optional<std::string_view> text, std::string_view needle) {
  const std::string folded_needle = lowercase_chars(trim_white_space(needle));
  // Tested before the missing text, so that a blank needle keeps records without a title too.
  if (folded_needle.empty()) return true;
  if (!text) return false;
  return lowercase_chars(*text).find(folded_needle) != std::string::npos;
}

std::optional<std::string> text_sort_key(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string key = lowercase_chars(trim_white_space(*text));
  // Text of nothing but white space sorts like absent text, at the end.
  if (key.empty()) return std::nullopt;
  return key;
}

std::strong_ordering compare_text_sort_keys(const std::optional<std::string>& key_a, std::string_view id_a,
                                            const std::optional<std::string>& key_b, std::string_view id_b) {
  // Strings compare byte by byte, so "z" sorts before "é" in UTF-8. Equal keys, and two absent
  // ones, fall through both tests to the ids.
  if (key_a && key_b && *key_a != *key_b) return *key_a <=> *key_b;
  if (key_a.has_value() != key_b.has_value()) {
    return key_a ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  return id_a <=> id_b;
}

// Both keys are rebuilt on every call; a sort of many records can prepare them once with
// text_sort_key and call compare_text_sort_keys.
std::strong_ordering compare_by_text_field(const nlohmann::json& a, const nlohmann::json& b,
                                           std::string_view member) {
  return compare_text_sort_keys(text_sort_key(member_text(a, member)), id_of(a),
                                text_sort_key(member_text(b, member)), id_of(b));
}

}  // namespace korvella::core
