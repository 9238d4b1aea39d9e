#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace korvella::core::view {

// Lenient reads of one member of a JSON item, for the human lines: a member
// that is absent, null or of another type yields nothing, never an error.

// The member's text when it is a JSON string.
std::optional<std::string_view> member_text(const nlohmann::json& item, std::string_view name);
std::string member_text_or(const nlohmann::json& item, std::string_view name, std::string_view fallback);

// A whole number read as signed 64 bits: an integer beyond the signed range,
// a fractional number or a non-number yields nothing.
std::optional<std::int64_t> member_signed(const nlohmann::json& item, std::string_view name);
// A non-negative integer; anything else yields nothing.
std::optional<std::uint64_t> member_unsigned(const nlohmann::json& item, std::string_view name);

// The member is the JSON value true / false.
bool member_is_true(const nlohmann::json& item, std::string_view name);
bool member_is_false(const nlohmann::json& item, std::string_view name);

// Present and not null.
bool member_present(const nlohmann::json& item, std::string_view name);

// The member's compact JSON text; "null" when absent.
std::string member_json_text(const nlohmann::json& item, std::string_view name);

// The member itself, or nullptr.
const nlohmann::json* member(const nlohmann::json& item, std::string_view name);

// The marker member (an array) holds the field name as a string, byte-exact.
bool marker_names(const nlohmann::json& item, std::string_view marker, std::string_view field);

// The text of a member whose content may be sealed: its text, else
// "<needs newer client>" or "<undecryptable>" when a marker names it, else "".
std::string field_text(const nlohmann::json& item, std::string_view name);

}  // namespace korvella::core::view
