#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/secret.hpp"
#include "crypto/resource_keyring.hpp"
#include "records/content_documents.hpp"
#include "records/resource_kind.hpp"

namespace korvella::core::view {

// Key rings of shared tasks and projects, by (kind, resource id).
using ResourceKeyMap = std::map<std::pair<records::ResourceKind, std::string>, crypto::ResourceKeyring>;
// Opened names of labels projected into an organization project, by (project id, label id).
using ProjectLabelMap = std::map<std::pair<std::string, std::string>, records::NamedContent>;
// Sealed default content of recurring series, by series id and key epoch.
using SeriesBlobMap = std::map<std::string, std::map<std::int32_t, std::string>>;
// The shared project of each task resource whose content may still be sealed
// under the project's key, by the task's resource id.
using TaskProjectMap = std::map<std::string, std::string>;

// The keys a view may use for shared content; empty for the caller's own
// records, which open with the caller's key alone. Views only read it. It
// holds keys, so it is moved, never copied.
struct ViewKeys {
  ViewKeys() = default;
  ViewKeys(const ViewKeys&) = delete;
  ViewKeys& operator=(const ViewKeys&) = delete;
  ViewKeys(ViewKeys&&) = default;
  ViewKeys& operator=(ViewKeys&&) = default;

  ResourceKeyMap resource_keys;
  ProjectLabelMap project_labels;
  SeriesBlobMap series_blobs;
  TaskProjectMap task_projects;
};

ViewKeys new_view_keys();
ViewKeys view_keys_from_resource_keys(ResourceKeyMap resource_keys);
// Replaces the project labels as a whole.
ViewKeys view_keys_with_project_labels(ViewKeys keys, ProjectLabelMap project_labels);

// The key ring of (kind, id); nothing when either is missing or no entry matches.
const crypto::ResourceKeyring* find_resource_keyring(const ViewKeys& keys,
                                                     std::optional<records::ResourceKind> kind,
                                                     const std::optional<std::string>& id);

// The ring of the shared project whose key a task's content was sealed under
// before the task had a key of its own: a task written while it waited for
// that key keeps such content until it is written again. The project's ring
// stays its own (the task's key is minted at the project key's epoch, so the
// two cannot be merged). Nothing for another kind, or a task of no such project.
const crypto::ResourceKeyring* find_task_project_keyring(const ViewKeys& keys,
                                                         std::optional<records::ResourceKind> kind,
                                                         const std::optional<std::string>& resource_id);

// The key of the ring's highest epoch, or the fallback when there is no ring
// or it is empty. Borrowed from `keys` or the fallback.
ByteView view_keys_current_key(const ViewKeys& keys, records::ResourceKind kind, std::string_view id,
                               ByteView fallback);

}  // namespace korvella::core::view
