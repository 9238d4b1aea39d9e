#pragma once

#include <iosfwd>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>

namespace korvella::core::view {

// Pretty JSON with a two-space indent, non-ASCII text written as UTF-8 (but
// for the characters json_text_writer.hpp escapes so the text can reach a
// terminal). Bytes that are not UTF-8 are written as U+FFFD rather than losing
// the whole document; `fallback` is returned only if rendering still fails.
std::string render_json_pretty(const nlohmann::json& value, std::string_view fallback);

// The items as one pretty JSON array and a line break, the same bytes
// render_json_pretty gives for the array, written item by item: a listing of
// thousands of items is never copied into one array or one string. An item
// that cannot be rendered is written as null.
void write_json_array_pretty(std::ostream& stream, std::span<const nlohmann::json> items);

// The same array written as its items come: nothing before the first item or
// finish(), so a listing that fails before its first item writes nothing.
class JsonArrayWriter {
 public:
  explicit JsonArrayWriter(std::ostream& stream) : m_stream(stream) {}
  void add(const nlohmann::json& item);
  // Closes the array ("[]" when nothing was added) and the line.
  void finish();

 private:
  std::ostream& m_stream;
  bool m_open = false;
  std::string m_text;  // one item's text, its room kept from item to item
};

// One-line JSON text of a value, as the human lines write numbers and texts.
std::string render_json_compact(const nlohmann::json& value);

// The value as pretty JSON and a line break on standard output ("{}" if it
// cannot be rendered). A failed write is ignored.
void print_json_pretty(const nlohmann::json& value);

}  // namespace korvella::core::view
