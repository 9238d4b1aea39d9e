#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvella::core::view {

// What to do with text that is not UTF-8: write U+FFFD for the broken bytes,
// or refuse the value (nlohmann's type_error is thrown).
enum class BrokenText { replace, refuse };

// JSON text written straight into one buffer in a single pass, byte for byte
// what nlohmann's dump gives with ensure_ascii off, but for DEL, the C1
// controls and the bidi embeddings, overrides and isolates (U+202A to U+202E,
// U+2066 to U+2069), which are written as \u escapes like the C0 controls:
// both programs print through here, onto terminals and into MCP hosts, and the
// escaped text still reads back exactly. A listing prints thousands of views
// and an answer can carry megabytes of text; the rare value this does not
// write itself (a float, a text that is not UTF-8) it hands to nlohmann and
// escapes those characters in what comes back.

// As dump(2, ' ', false, handler), every line after the first indented by
// `depth` more levels.
void append_json_pretty(std::string& out, const nlohmann::json& value, int depth,
                        BrokenText broken = BrokenText::replace);

// As dump(-1, ' ', false, handler): one line.
void append_json_compact(std::string& out, const nlohmann::json& value,
                         BrokenText broken = BrokenText::replace);

// The text as the inside of a JSON string, without its quotes: what
// append_json_compact writes between them. A text of megabytes that ends up
// inside another JSON document can be escaped piece by piece this way.
void append_json_string_body(std::string& out, std::string_view text, BrokenText broken = BrokenText::replace);

// What append_json_pretty writes for the value, written straight as the
// inside of a JSON string: the bytes append_json_string_body gives for that
// text, in one pass and without the text itself.
void append_json_pretty_string_body(std::string& out, const nlohmann::json& value, int depth,
                                    BrokenText broken = BrokenText::replace);

// The text in quotes, escaped as append_json_pretty escapes it, for a text the
// JSON reader took (a record's or an opened document's): that reader refuses
// what is not UTF-8, so the text is not checked again.
void append_read_json_string(std::string& out, std::string_view text);
// The same without the quotes: the inside of a JSON string (a JSON text this
// writer made, carried as a string of another document).
void append_read_json_string_body(std::string& out, std::string_view text);

// One object written straight as JSON, member by member in the order they are
// given (the caller gives keys in ascending byte order, as a view's map holds
// them): pretty at `depth`, the bytes append_json_pretty gives for the same
// object, or compact when `depth` is negative, those of append_json_compact.
// Keys are the caller's own ASCII names, written as they are; texts are taken
// from the JSON reader (append_read_json_string).
class JsonObjectText {
 public:
  JsonObjectText(std::string& out, int depth) : m_out(out), m_depth(depth) { m_out += '{'; }
  JsonObjectText(const JsonObjectText&) = delete;
  JsonObjectText& operator=(const JsonObjectText&) = delete;

  void text(std::string_view key, std::string_view value);
  void text_or_null(std::string_view key, const std::optional<std::string>& value);
  void null(std::string_view key);
  void boolean(std::string_view key, bool value);
  void number(std::string_view key, std::uint64_t value);
  void number(std::string_view key, std::int64_t value);
  void texts(std::string_view key, std::span<const std::string> values);
  // A member left out when there are no values (a view's markers).
  void texts_if_any(std::string_view key, std::span<const std::string> values);
  // Any other value, through append_json_pretty.
  void value(std::string_view key, const nlohmann::json& value);
  void close();

 private:
  void key(std::string_view key);

  std::string& m_out;
  int m_depth;
  bool m_empty = true;
};

}  // namespace korvella::core::view
