#pragma once

#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string_view>

#include "core/view/view_markers.hpp"

namespace korvella::core::view {

// Reading the markers of finished views and rows, as the printers do.

// Carries "__needs_newer_client" (whatever its value).
bool item_needs_newer_client(const nlohmann::json& item);

// Not fully read: any "__needs_newer_client", or an "__undecryptable" that is
// not an array or names anything but "project" (a task whose project name
// alone is unreadable still shows everything of its own).
bool item_incomplete(const nlohmann::json& item);

// item_incomplete of a view that carries these markers.
bool status_incomplete(const ViewContentStatus& status);

bool any_item_incomplete(std::span<const nlohmann::json> items);
bool any_item_needs_newer_client(std::span<const nlohmann::json> items);

// The "__undecryptable" array, or else the "__needs_newer_client" array,
// holds the field name as a string (byte-exact).
bool item_field_unreadable(const nlohmann::json& item, std::string_view field);

}  // namespace korvella::core::view
