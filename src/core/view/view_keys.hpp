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
};

ViewKeys new_view_keys();
ViewKeys view_keys_from_resource_keys(ResourceKeyMap resource_keys);
// Replaces the project labels as a whole.
ViewKeys view_keys_with_project_labels(ViewKeys keys, ProjectLabelMap project_labels);

// The key ring of (kind, id); nothing when either is missing or no entry matches.
const crypto::ResourceKeyring* find_resource_keyring(const ViewKeys& keys,
                                                     std::optional<records::ResourceKind> kind,
                                                     const std::optional<std::string>& id);

// The key of the ring's highest epoch, or the fallback when there is no ring
// or it is empty. Borrowed from `keys` or the fallback.
ByteView view_keys_current_key(const ViewKeys& keys, records::ResourceKind kind, std::string_view id,
                               ByteView fallback);

}  // namespace korvella::core::view
