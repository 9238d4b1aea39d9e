#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/sharing/keyrings.hpp"
#include "records/rekey.hpp"
#include "records/task.hpp"
#include "session/session.hpp"

// Which key new content of a shared task must be sealed under. The service's
// sharing graph names the resource and epoch (the task's own key, one inherited
// from a shared parent, or the project's key); the account must hold exactly
// that key, else nothing is written: content sealed under any other key would
// be unreadable to the share's members. Every refusal here ends in "refusing
// to overwrite encrypted content".
namespace korvella::core::tasks {

// The resolved write target. `resource_id` goes into request bodies as the
// task's `resourceId`; content is sealed under `key` at `key_epoch`.
// `gave_task_key`: the resolution first had the service give the task its key,
// so the command has written by the time it holds the route.
struct TaskWriteRoute {
  std::string resource_id;
  std::uint8_t key_epoch = 0;
  SecretBytes key;
  bool gave_task_key = false;
};

// "the write of task {id}": what a read that fails on the way to a task's
// write names. Every read of the resolution below that fails stops it so
// (exit 1), before writing anything or after the key request that gave the
// task its key; what refuses otherwise keeps its own text.
std::string task_write_name(std::string_view task_id);

// A read after the route that fails, worded by what the resolution wrote (a
// route that gave the task its key); any other error is returned as it is.
CliError stopped_at_read(std::string_view task_id, bool gave_task_key, CliError cause);

template <class T>
Result<T> before_task_write(Result<T> result, std::string_view task_id, bool gave_task_key) {
  if (result) return result;
  return std::unexpected(stopped_at_read(task_id, gave_task_key, std::move(result).error()));
}

// The route of a task that carries a resource id (`resource_id`). A task of a
// shared project that has no key of its own yet first gets one (the project
// leaf rotation) and the route is read again. Writes only.
[[nodiscard]] Result<TaskWriteRoute> resolve_write_route(session::Session& session, ByteView dek,
                                                         const records::Task& task,
                                                         std::string_view resource_id);

// The same resolution for a preview, which never writes: where a real write
// would rotate the project leaf key first, nothing is rotated and the answer
// says so instead of giving a route.
struct RoutePreview {
  std::optional<TaskWriteRoute> route;
  bool rotates_leaf_key = false;
};
[[nodiscard]] Result<RoutePreview> preview_write_route(session::Session& session, ByteView dek,
                                                       const records::Task& task,
                                                       std::string_view resource_id);

// The task's own key at the route's epoch: from its ring, else unwrapped from
// the authority parent's key. Nothing when the route does not name this
// resource with epochs in range, or the parent's door stays shut; a failed
// load of the task's ring, and a read through the parent's door that failed,
// are returned. A route epoch below the newest of the task held here (its
// ring, its ledger, and through the parent's door the wraps of its key the
// service lists) is refused (trust/newest_held_key.hpp).
[[nodiscard]] Result<std::optional<sharing::KeyAtEpoch>> route_keyring(session::Session& session,
                                                                       ByteView dek,
                                                                       std::string_view resource_id,
                                                                       const records::TaskRekeyRoute& route);

// The task's project resource when it is a resource other than the task's own
// (and not the nil id).
std::optional<std::string> distinct_project_resource(const records::Task& task, std::string_view resource_id);

}  // namespace korvella::core::tasks
