/*
 * Builds the ViewKeys of a view and finds the key ring that applies to a resource. The builders
 * take maps and keys by value and move them on, since ViewKeys cannot be copied. The lookups
 * return pointers into the ViewKeys they are given, so it must outlive them.
 */
#include "core/view/view_keys.hpp"

namespace korvella::core::view {

ViewKeys new_view_keys() { return ViewKeys{}; }

ViewKeys view_keys_from_resource_keys(ResourceKeyMap resource_keys) {
  ViewKeys keys;
  keys.resource_keys = std::move(resource_keys);
  return keys;
}

ViewKeys view_keys_with_project_labels(ViewKeys keys, ProjectLabelMap project_labels) {
  keys.project_labels = std::move(project_labels);
  return keys;
}

const crypto::ResourceKeyring* find_resource_keyring(const ViewKeys& keys,
                                                     std::optional<records::ResourceKind> kind,
                                                     const std::optional<std::string>& id) {
  if (!kind || !id) return nullptr;
  const auto it = keys.resource_keys.find({*kind, *id});
  return it == keys.resource_keys.end() ? nullptr : &it->second;
}

const crypto::ResourceKeyring* find_task_project_keyring(const ViewKeys& keys,
                                                         std::optional<records::ResourceKind> kind,
                                                         const std::optional<std::string>& resource_id) {
  // An empty kind compares unequal to Task, so it ends here as well.
  if (kind != records::ResourceKind::Task || !resource_id) return nullptr;
  const auto project = keys.task_projects.find(*resource_id);
  if (project == keys.task_projects.end()) return nullptr;
  const auto* ring = find_resource_keyring(keys, records::ResourceKind::Project, project->second);
  // Unlike find_resource_keyring, this reports an empty ring as none.
  return ring == nullptr || ring->empty() ? nullptr : ring;
}

ByteView view_keys_current_key(const ViewKeys& keys, records::ResourceKind kind, std::string_view id,
                               ByteView fallback) {
  const auto* ring = find_resource_keyring(keys, kind, std::string(id));
  if (ring == nullptr || ring->empty()) return fallback;
  // The ring is ordered by epoch, so its last entry is the newest: epochs 1, 2 and 5 give the key
  // of 5.
  return ring->rbegin()->second;
}

}  // namespace korvella::core::view
