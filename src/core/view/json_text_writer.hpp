#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace korvella::core::view {

// What to do with text that is not UTF-8: write U+FFFD for the broken bytes,
// or refuse the value (nlohmann's type_error is thrown).
enum class BrokenText { replace, refuse };

// JSON text written straight into one buffer in a single pass, byte for byte
// what nlohmann's dump gives with ensure_ascii off. A listing prints thousands
// of views and an answer can carry megabytes of text; the rare value this does
// not write itself (a float, a text that is not UTF-8) it hands to nlohmann,
// so the bytes stay the same.

// As dump(2, ' ', false, handler), every line after the first indented by
// `depth` more levels.
void append_json_pretty(std::string& out, const nlohmann::json& value, int depth,
                        BrokenText broken = BrokenText::replace);

// As dump(-1, ' ', false, handler): one line.
void append_json_compact(std::string& out, const nlohmann::json& value,
                         BrokenText broken = BrokenText::replace);

}  // namespace korvella::core::view
