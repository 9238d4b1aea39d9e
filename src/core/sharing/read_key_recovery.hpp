#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "core/sharing/key_recovery_cache.hpp"
#include "core/view/view_keys.hpp"
#include "endpoints/sharing_bodies.hpp"
#include "records/labels.hpp"
#include "records/read_materials.hpp"
#include "records/projects.hpp"
#include "records/task.hpp"
#include "session/session.hpp"

// The keys that the views of one read need, recovered for all its records at
// once: the resources the records refer to are gathered, their owner keys,
// member keys, grant material and child-key wraps fetched in batches, and each
// ring then resolved from that prefetched material. Only reads are sent.
namespace korvella::core::sharing {

// What one task list asks for: the resources whose rings are resolved, the
// project each listed task's resource may be wrapped under (the first task
// naming a resource decides), the series whose shared content is fetched, and
// the shared project of each task resource, whose ring opens what was sealed
// while the task waited for a key of its own.
struct TaskKeyLookups {
  std::set<ResourceName> resources;
  std::map<ResourceName, std::string> task_parents;
  std::set<std::string> series;
  view::TaskProjectMap task_projects;
};

TaskKeyLookups collect_task_key_lookups(std::span<const records::Task> tasks);

// Every resource and wrap parent once, each list in byte order.
endpoints::ReadMaterialsRequest build_read_materials_request(const TaskKeyLookups& lookups);

// Files a read-materials answer in the cache. Every resource and wrap parent
// asked about gets an entry, empty until an answer fills it, so the resolver
// does not ask the service again for what the batch already told.
void file_read_materials(KeyRecoveryCache& cache, records::ResourceReadMaterials materials,
                         std::span<const ResourceName> asked, std::span<const std::string> asked_parents);

// Whether the task names anything the recovery below reads (a resource, an
// organization, a project resource, subtasks, a series): a listing hands the
// recovery only those, the others adding nothing to it.
bool needs_shared_keys(const records::Task& task);

// The rings, organization-label names and series contents of a task list.
// Nothing is requested when no task or subtask names a resource. Any failed
// request fails the whole read; material that does not open only leaves its
// resource out.
[[nodiscard]] Result<view::ViewKeys> recover_task_read_keys(session::Session& session, ByteView dek,
                                                            std::span<const records::Task> tasks);

// The rings of the shared projects of a project list.
[[nodiscard]] Result<view::ViewKeys> recover_project_read_keys(session::Session& session, ByteView dek,
                                                               std::span<const records::Project> projects);

// A project's label projections at its current (highest held) epoch, in list
// order. A projection of another project, or one id twice at the current
// epoch, is refused: the service would be choosing which label a name shows.
[[nodiscard]] Result<std::vector<const records::ProjectLabel*>> current_epoch_label_projections(
    std::span<const records::ProjectLabel> labels, const ResourceKeyring& ring, std::string_view project_id);

// The projection's name, opened at exactly its epoch; nothing on any fault.
std::optional<records::NamedContent> open_label_projection(const records::ProjectLabel& label,
                                                          const ResourceKeyring& ring,
                                                          std::string_view org_id,
                                                          std::string_view project_id);

}  // namespace korvella::core::sharing
