#pragma once

#include <nlohmann/json_fwd.hpp>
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

}  // namespace korvella::core::view
