/*
 * Collects the names of view fields that did not open and adds them to a finished JSON view as
 * marker members.
 */
#include "core/view/view_markers.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

namespace korvella::core::view {

void ViewContentStatus::add_once(std::vector<std::string>& list, std::string_view field) {
  if (std::find(list.begin(), list.end(), field) == list.end()) list.emplace_back(field);
}

nlohmann::json name_or_untitled(ViewContentStatus& status, SealedContentState<records::NamedContent> state) {
  // Tested before the state is moved away below; an absent name is no failure and must not come
  // out as null.
  if (state.is_absent()) return "Untitled";
  const auto content = record_content_status(status, "name", std::move(state));
  return content ? nlohmann::json(std::string(content->name.view())) : nlohmann::json(nullptr);
}

nlohmann::json unopened_name_marker(bool sealed, bool opened) {
  return sealed && !opened ? nlohmann::json::array({"name"}) : nlohmann::json::array();
}

nlohmann::json apply_view_markers(nlohmann::json view, ViewContentStatus status) {
  // Indexing by name would turn a null value into an object and throw for an array or a text.
  if (!view.is_object()) return view;
  if (!status.undecryptable().empty()) view[std::string(k_undecryptable_marker)] = status.undecryptable();
  if (!status.needs_newer_client().empty())
    view[std::string(k_needs_newer_client_marker)] = status.needs_newer_client();
  return view;
}

}  // namespace korvella::core::view
