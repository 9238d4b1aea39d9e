/*
 * Recovers the keys that a list of tasks or projects needs and turns them into the key set the
 * views read from. The ids are collected first, then one batch of key material is fetched and
 * filed in the recovery's cache, and each ring is resolved from that cache. Trust changes are
 * committed after the last ring resolves. For tasks, series contents and organization label names
 * follow, the labels being opened with the rings just resolved. A failed step ends the read with
 * its error, while a ring that comes out empty is just not listed.
 */
#include "core/sharing/read_key_recovery.hpp"

#include <algorithm>
#include <utility>

#include "core/sharing/key_doors.hpp"
#include "core/sharing/nil_id.hpp"
#include "core/sharing/resource_key_recovery.hpp"
#include "core/sharing/sharing_secret.hpp"
#include "endpoints/labels.hpp"
#include "endpoints/read_materials.hpp"
#include "endpoints/sharing.hpp"
#include "records/org_content.hpp"
#include "session/token_session.hpp"

namespace korvella::core::sharing {
namespace {

using records::ResourceKind;

// A row's content lives in its series when it has none of its own but names a
// series epoch.
template <class Row>
bool reads_series_content(const Row& row) {
  return row.resource_id && !row.encrypted_content && row.recurrence_series_id && row.series_key_epoch;
}

template <class Row>
std::optional<ResourceName> resource_of(const Row& row) {
  // Kind and id are both required, because rings are looked up by the pair; a row with only one of
  // them counts as having no resource.
  if (!row.resource_kind || !row.resource_id) return std::nullopt;
  return ResourceName{*row.resource_kind, *row.resource_id};
}

// A task resource of a shared project, with the project's resource: the
// project's ring is resolved beside the task's, as a ring of its own.
template <class Row>
void note_task_project(TaskKeyLookups& lookups, const Row& row, const std::optional<std::string>& project) {
  // A row whose resource id equals the project's id is skipped too, since there would be no second
  // ring to resolve beside it.
  if (row.resource_kind != ResourceKind::Task || !row.resource_id || !names_resource(project) ||
      *project == *row.resource_id)
    return;
  lookups.resources.emplace(ResourceKind::Project, *project);
  // The first project noted for a resource stays; a later row with the same resource id does not
  // replace it.
  lookups.task_projects.try_emplace(*row.resource_id, *project);
}

// The distinct project ids the listed tasks' resources may be wrapped under.
std::set<std::string> wrap_parents(const TaskKeyLookups& lookups) {
  std::set<std::string> parents;
  // Tasks under the nil id add no parent, and repeats collapse: tasks in P1, P1 and the nil id
  // give just P1.
  for (const auto& [resource, project] : lookups.task_parents)
    if (project != k_nil_id) parents.insert(project);
  return parents;
}

Result<KeyRecovery> start_recovery(session::Session& session, ByteView dek) {
  auto secret = session_sharing_secret(session);
  if (!secret) return std::unexpected(std::move(secret).error());
  session::TokenSessionOf tokens(session);
  // The grants are listed once here and handed to the recovery, so resolving many rings does not
  // list them again.
  TRY_ASSIGN(auto grants, endpoints::list_share_grants(tokens));
  return new_key_recovery(session, dek, std::move(*secret), std::move(grants.grants), KeyUse::read);
}

Result<view::SeriesBlobMap> fetch_series_contents(session::Session& session,
                                                  const std::set<std::string>& series) {
  view::SeriesBlobMap contents;
  session::TokenSessionOf tokens(session);
  // Each series costs one request. Its blobs are kept by key epoch, and if an epoch appears twice
  // the later blob in the answer wins.
  for (const auto& id : series) {
    TRY_ASSIGN(auto list, endpoints::list_series_blobs(tokens, id));
    auto& by_epoch = contents[id];
    for (auto& blob : list.blobs)
      by_epoch.insert_or_assign(blob.key_epoch, std::move(blob.encrypted_content));
  }
  return contents;
}

Result<view::ProjectLabelMap> open_org_label_names(session::Session& session,
                                                   std::span<const records::Task> tasks,
                                                   const view::ResourceKeyMap& rings) {
  // Tasks that share an organization and project collapse into one pair, so ten tasks of one
  // project cause a single label request.
  std::set<std::pair<std::string, std::string>> pairs;
  for (const auto& task : tasks)
    if (task.org_id) pairs.emplace(*task.org_id, task.project_id);
  view::ProjectLabelMap names;
  session::TokenSessionOf tokens(session);
  for (const auto& [org, project] : pairs) {
    const auto ring = rings.find({ResourceKind::Project, project});
    // Without the project's ring no label could be opened, so the request is spared.
    if (ring == rings.end()) continue;
    TRY_ASSIGN(const auto labels, endpoints::list_project_labels(tokens, project));
    TRY_ASSIGN(const auto current, current_epoch_label_projections(labels, ring->second, project));
    for (const auto* label : current) {
      // A label that does not open is left out of the map, whereas a failed request or a refused
      // list of projections above ends the whole function.
      if (auto name = open_label_projection(*label, ring->second, org, project))
        names.insert_or_assign({project, label->id}, std::move(*name));
    }
  }
  return names;
}

}  // namespace

void file_read_materials(KeyRecoveryCache& cache, records::ResourceReadMaterials materials,
                         std::span<const ResourceName> asked, std::span<const std::string> asked_parents) {
  for (const auto& name : asked) {
    // Indexing creates an empty entry where there is none and leaves an existing one alone. This
    // has to come before the answers are filed, which then overwrite the placeholders.
    cache.owner_epochs[name];
    cache.member_epoch_keys[name];
  }
  for (auto& ring : materials.owner_keyrings)
    cache.owner_epochs[{ring.resource_kind, std::move(ring.resource_id)}] = std::move(ring.epochs);
  for (auto& ring : materials.member_keyrings)
    cache.member_epoch_keys[{ring.resource_kind, std::move(ring.resource_id)}] = std::move(ring.keys);
  // Grants get no placeholder, and the key is built by name_with_folded_key instead of being taken
  // from the answer as it stands. Of two grants under the same folded key the later one remains.
  for (auto& grant : materials.legacy_grants)
    cache.sealed_grants.insert_or_assign(name_with_folded_key(grant.resource_id, grant.resource_kind),
                                         std::move(grant.material));
  for (const auto& parent : asked_parents) cache.wraps_by_parent[parent];
  for (auto& group : materials.wraps_by_parent) {
    auto& by_child = cache.wraps_by_parent[group.parent_resource_id];
    // Unlike the keyrings above, which are replaced, wraps are appended to what the child already
    // has. Filing the same answer twice would therefore double them.
    for (auto& wrap : group.wraps) by_child[wrap.child_resource_id].push_back(std::move(wrap));
  }
}

TaskKeyLookups collect_task_key_lookups(std::span<const records::Task> tasks) {
  TaskKeyLookups lookups;
  for (const auto& task : tasks) {
    if (auto name = resource_of(task)) {
      // The name is copied here because the next line moves it into the parent map.
      lookups.resources.insert(*name);
      lookups.task_parents.try_emplace(std::move(*name), task.project_id);
    }
    if (reads_series_content(task)) lookups.series.insert(*task.recurrence_series_id);
    if (task.project_encrypted_content && names_resource(task.project_resource_id))
      lookups.resources.emplace(ResourceKind::Project, *task.project_resource_id);
    note_task_project(lookups, task, task.project_resource_id);
    for (const auto& subtask : task.subtasks) {
      // A subtask's resource gets no entry in task_parents, so its ring is resolved without a wrap
      // parent unless a listed task names the same resource.
      if (auto name = resource_of(subtask)) lookups.resources.insert(std::move(*name));
      if (reads_series_content(subtask)) lookups.series.insert(*subtask.recurrence_series_id);
      // The project comes from the enclosing task, as the subtask is not asked for one of its own.
      note_task_project(lookups, subtask, task.project_resource_id);
    }
  }
  return lookups;
}

endpoints::ReadMaterialsRequest build_read_materials_request(const TaskKeyLookups& lookups) {
  // Parents go into both lists: as resources, so that the projects' own keys arrive, and as
  // parents, so that the wraps beneath them do. With task resource T1 in project P1, the ids are
  // P1 and T1 and the parents are P1.
  const auto parents = wrap_parents(lookups);
  std::set<std::string> ids(parents);
  for (const auto& [kind, id] : lookups.resources) ids.insert(id);
  return {{ids.begin(), ids.end()}, {parents.begin(), parents.end()}};
}

bool needs_shared_keys(const records::Task& task) {
  // This test is wider than what starts a recovery. A task with only a series id passes here, yet
  // adds no resource, so on its own it makes recover_task_read_keys return early.
  return task.resource_id || task.resource_kind || task.org_id || task.project_resource_id ||
         task.recurrence_series_id || !task.subtasks.empty();
}

Result<view::ViewKeys> recover_task_read_keys(session::Session& session, ByteView dek,
                                              std::span<const records::Task> tasks) {
  const TaskKeyLookups lookups = collect_task_key_lookups(tasks);
  // Series and labels are not fetched on this path either, since there would be no ring to open
  // them with.
  if (lookups.resources.empty()) return view::new_view_keys();
  TRY_ASSIGN(KeyRecovery recovery, start_recovery(session, dek));
  const auto request = build_read_materials_request(lookups);
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(auto materials,
             endpoints::fetch_read_materials(tokens, request.resource_ids, request.wrap_parent_resource_ids));

  std::vector<ResourceName> asked(lookups.resources.begin(), lookups.resources.end());
  // The parents must count as asked for as projects too. One that no record names as a resource
  // would otherwise have no placeholder in the cache, and resolving a wrap beneath it could ask
  // the service again.
  for (const auto& parent : request.wrap_parent_resource_ids)
    asked.emplace_back(ResourceKind::Project, parent);
  file_read_materials(recovery.cache, std::move(materials), asked, request.wrap_parent_resource_ids);

  view::ResourceKeyMap rings;
  for (const auto& name : lookups.resources) {
    const auto parent = lookups.task_parents.find(name);
    std::optional<std::string_view> parent_id;
    if (parent != lookups.task_parents.end()) parent_id = parent->second;
    TRY_ASSIGN(auto ring, resolve_resource_keyring(recovery, parent_id, name.first, name.second));
    // An empty ring is not stored, so that a missing entry is the one sign of a key that is not
    // held.
    if (!ring.empty()) rings.emplace(name, std::move(ring));
  }
  // The commit waits until all rings have resolved; an error in the loop returns before it,
  // leaving nothing committed for a half-resolved list.
  TRY(recovery.trust.commit(trust::IfUnwritable::tell));
  TRY_ASSIGN(auto series, fetch_series_contents(session, lookups.series));
  // Labels must be opened before the next statement, which moves the rings away.
  TRY_ASSIGN(auto labels, open_org_label_names(session, tasks, rings));
  auto keys = view::view_keys_with_project_labels(view::view_keys_from_resource_keys(std::move(rings)),
                                                  std::move(labels));
  keys.series_blobs = std::move(series);
  keys.task_projects = lookups.task_projects;
  return keys;
}

Result<view::ViewKeys> recover_project_read_keys(session::Session& session, ByteView dek,
                                                 std::span<const records::Project> projects) {
  // Several projects may name one resource; the set asks for it once. Projects without a resource
  // id contribute nothing, and if none has one no request is made.
  std::set<std::string> ids;
  for (const auto& project : projects)
    if (project.resource_id) ids.insert(*project.resource_id);
  if (ids.empty()) return view::new_view_keys();
  TRY_ASSIGN(KeyRecovery recovery, start_recovery(session, dek));
  const std::vector<std::string> resource_ids(ids.begin(), ids.end());
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(auto materials, endpoints::fetch_read_materials(tokens, resource_ids, {}));
  // Only the projects' own keys are asked for; wrap groups are not read.
  materials.wraps_by_parent.clear();
  std::vector<ResourceName> asked;
  for (const auto& id : resource_ids) asked.emplace_back(ResourceKind::Project, id);
  file_read_materials(recovery.cache, std::move(materials), asked, {});

  view::ResourceKeyMap rings;
  for (const auto& name : asked) {
    // Projects are resolved with no wrap parent, which is why no parents were requested.
    TRY_ASSIGN(auto ring, resolve_resource_keyring(recovery, std::nullopt, name.first, name.second));
    if (!ring.empty()) rings.emplace(name, std::move(ring));
  }
  TRY(recovery.trust.commit(trust::IfUnwritable::tell));
  return view::view_keys_from_resource_keys(std::move(rings));
}

Result<std::vector<const records::ProjectLabel*>> current_epoch_label_projections(
    std::span<const records::ProjectLabel> labels, const ResourceKeyring& ring, std::string_view project_id) {
  std::vector<const records::ProjectLabel*> current;
  if (ring.empty()) return current;
  // The ring is ordered by epoch, so its last entry is the highest: a ring holding 1, 2 and 4
  // gives 4, and labels at 1 or 2 are passed over.
  const std::int64_t epoch = ring.rbegin()->first;
  std::set<std::string_view> taken;
  for (const auto& label : labels) {
    // The project is checked before the epoch, so a foreign projection is refused even at an old
    // epoch. Duplicates are looked for only among labels at the current epoch.
    if (label.project_id != project_id)
      return std::unexpected(CliError::refused("a project-label projection named a different project"));
    if (label.key_epoch != epoch) continue;
    if (!taken.insert(label.id).second) {
      return std::unexpected(
          CliError::refused("a project-label projection was duplicated at the current project epoch"));
    }
    // The result points into the caller's span, so the labels must outlive it.
    current.push_back(&label);
  }
  return current;
}

std::optional<records::NamedContent> open_label_projection(const records::ProjectLabel& label,
                                                           const ResourceKeyring& ring,
                                                           std::string_view org_id,
                                                           std::string_view project_id) {
  // The stored epoch is a wider integer than a ring's epoch, so it is converted first, and a value
  // that gives no epoch ends here.
  const auto epoch = key_epoch_of(label.key_epoch);
  if (!epoch || !label.encrypted_content) return std::nullopt;
  const auto* key = key_at(ring, *epoch);
  // There is no fallback to a neighbouring epoch: a label at epoch 3 stays closed with a ring that
  // holds only 2 and 4.
  if (key == nullptr) return std::nullopt;
  auto name = records::open_org_label_projection(*label.encrypted_content, *key, org_id, project_id, label.id,
                                                 *epoch);
  if (!name) return std::nullopt;
  return std::move(*name);
}

}  // namespace korvella::core::sharing
