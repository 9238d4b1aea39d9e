#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace korvella::core::view {

// What to do with text that is not UTF-8: write U+FFFD for the broken bytes,
// or refuse the value (nlohmann's type_error is thrown).
enum class BrokenText { replace, refuse };

// Appends `value` as pretty JSON with a two-space indent: the same bytes as
// nlohmann's dump(2, ' ', false, handler), with every line after the first
// indented by `depth` more levels. A listing prints thousands of views, and
// this writes each straight into one buffer in a single pass; the rare value
// it does not write itself (a float, a text that needs escaping or is not
// plain ASCII) it hands to nlohmann, so the bytes stay the same.
void append_json_pretty(std::string& out, const nlohmann::json& value, int depth,
                        BrokenText broken = BrokenText::replace);

}  // namespace korvella::core::view
