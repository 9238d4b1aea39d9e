#pragma once

#include <functional>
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
  JsonArrayWriter(const JsonArrayWriter&) = delete;
  JsonArrayWriter& operator=(const JsonArrayWriter&) = delete;
  // Writes what was added and not yet written, as an item-by-item writer
  // would have by then.
  ~JsonArrayWriter();
  void add(const nlohmann::json& item);
  // An item that `write` appends as pretty JSON at the depth it is given,
  // straight into the array's text.
  using ItemWriter = std::function<void(std::string& out, int depth)>;
  void add_written(const ItemWriter& write);
  // Closes the array ("[]" when nothing was added) and the line.
  void finish();

 private:
  void write_if_full();
  void write_text();

  std::ostream& m_stream;
  bool m_open = false;
  std::string m_text;  // the items not yet written, its room kept from batch to batch
};

// One-line JSON text of a value, as the human lines write numbers and texts.
std::string render_json_compact(const nlohmann::json& value);

// The value as pretty JSON and a line break on standard output ("{}" if it
// cannot be rendered). A failed write is ignored.
void print_json_pretty(const nlohmann::json& value);

}  // namespace korvella::core::view
