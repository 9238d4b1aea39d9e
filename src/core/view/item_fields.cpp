/*
 * Reads members of a JSON item without failing on an unexpected shape. Each reader gets its value
 * through member, directly or by way of another reader, and checks the type before converting.
 * Returned pointers and string views point into the item, so they are good only while it lives
 * unchanged.
 */
#include "core/view/item_fields.hpp"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/view/json_output.hpp"
#include "core/view/view_markers.hpp"

namespace korvella::core::view {
const nlohmann::json* member(const nlohmann::json& item, std::string_view name) {
  if (!item.is_object()) return nullptr;
  const auto it = item.find(name);
  // A member that holds null gives a pointer to that null, not nullptr; member_present tells the
  // two apart from a real value.
  return it == item.end() ? nullptr : &*it;
}

bool marker_names(const nlohmann::json& item, std::string_view marker, std::string_view field) {
  const auto* list = member(item, marker);
  // A marker that is no array names no field, though item_incomplete still counts such an
  // undecryptable marker.
  if (list == nullptr || !list->is_array()) return false;
  return std::any_of(list->begin(), list->end(), [&](const nlohmann::json& name) {
    return name.is_string() && name.get_ref<const std::string&>() == field;
  });
}

std::optional<std::string_view> member_text(const nlohmann::json& item, std::string_view name) {
  const auto* value = member(item, name);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  // Taken by reference on purpose: get<std::string>() would make a temporary and leave the view
  // dangling.
  return std::string_view(value->get_ref<const std::string&>());
}

std::string member_text_or(const nlohmann::json& item, std::string_view name, std::string_view fallback) {
  return std::string(member_text(item, name).value_or(fallback));
}

std::optional<std::int64_t> member_signed(const nlohmann::json& item, std::string_view name) {
  const auto* value = member(item, name);
  if (value == nullptr) return std::nullopt;
  // Has to come first, because is_number_integer is also true for unsigned values. Without the
  // range check 9223372036854775808 would turn negative.
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::uint64_t> member_unsigned(const nlohmann::json& item, std::string_view name) {
  const auto* value = member(item, name);
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  // Reached for values stored as signed: 5 is returned, -1 yields nothing.
  if (value->is_number_integer()) {
    const auto number = value->get<std::int64_t>();
    if (number >= 0) return static_cast<std::uint64_t>(number);
  }
  return std::nullopt;
}

bool member_is_true(const nlohmann::json& item, std::string_view name) {
  const auto* value = member(item, name);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

// Not the opposite of member_is_true: for an absent or non-boolean member both are false.
bool member_is_false(const nlohmann::json& item, std::string_view name) {
  const auto* value = member(item, name);
  return value != nullptr && value->is_boolean() && !value->get<bool>();
}

bool member_present(const nlohmann::json& item, std::string_view name) {
  const auto* value = member(item, name);
  return value != nullptr && !value->is_null();
}

std::string member_json_text(const nlohmann::json& item, std::string_view name) {
  const auto* value = member(item, name);
  return value == nullptr ? std::string("null") : render_json_compact(*value);
}

// Readable text wins over any marker, and the newer-client marker wins when both name the field.
std::string field_text(const nlohmann::json& item, std::string_view name) {
  if (const auto text = member_text(item, name)) return std::string(*text);
  if (marker_names(item, k_needs_newer_client_marker, name)) return "<needs newer client>";
  if (marker_names(item, k_undecryptable_marker, name)) return "<undecryptable>";
  return {};
}

}  // namespace korvella::core::view
