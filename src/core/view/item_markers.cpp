/*
 * Judges from the markers on a viewed item, or from the status behind them, whether its content
 * was fully read. The detail printers take their newer-client note and exit code from these
 * answers. An undecryptable "project" alone leaves an item complete.
 */
#include "core/view/item_markers.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/view/item_fields.hpp"
#include "core/view/view_markers.hpp"

namespace korvella::core::view {

// Presence alone counts, so even an empty or null marker answers true.
bool item_needs_newer_client(const nlohmann::json& item) {
  return member(item, k_needs_newer_client_marker) != nullptr;
}

bool item_incomplete(const nlohmann::json& item) {
  if (item_needs_newer_client(item)) return true;
  const auto* undecryptable = member(item, k_undecryptable_marker);
  if (undecryptable == nullptr) return false;
  // A marker of the wrong type is taken as incomplete, not ignored.
  if (!undecryptable->is_array()) return true;
  // ["project"] is complete, ["project", "title"] is not, and an empty array is complete.
  return std::any_of(undecryptable->begin(), undecryptable->end(), [](const nlohmann::json& name) {
    return !name.is_string() || name.get_ref<const std::string&>() != "project";
  });
}

// The same rule as item_incomplete, applied to the status; a change to the "project" exception has
// to be made in both.
bool status_incomplete(const ViewContentStatus& status) {
  if (!status.needs_newer_client().empty()) return true;
  const auto& fields = status.undecryptable();
  return std::any_of(fields.begin(), fields.end(), [](const std::string& name) { return name != "project"; });
}

bool any_item_incomplete(std::span<const nlohmann::json> items) {
  return std::any_of(items.begin(), items.end(),
                     [](const nlohmann::json& item) { return item_incomplete(item); });
}

bool any_item_needs_newer_client(std::span<const nlohmann::json> items) {
  return std::any_of(items.begin(), items.end(),
                     [](const nlohmann::json& item) { return item_needs_newer_client(item); });
}

// Here "project" counts like any other field.
bool item_field_unreadable(const nlohmann::json& item, std::string_view field) {
  return marker_names(item, k_undecryptable_marker, field) ||
         marker_names(item, k_needs_newer_client_marker, field);
}

}  // namespace korvella::core::view
