#include "core/tasks/write_route.hpp"

#include <fmt/format.h>

#include <span>
#include <utility>
#include <vector>

#include "core/sharing/failed_reads.hpp"
#include "core/sharing/key_doors.hpp"
#include "core/sharing/nil_id.hpp"
#include "core/sharing/resource_key_recovery.hpp"
#include "core/tasks/project_leaf_rotation.hpp"
#include "core/trust/key_ledger.hpp"
#include "core/trust/key_trust.hpp"
#include "core/trust/newest_held_key.hpp"
#include "core/trust/trust_state.hpp"
#include "endpoints/sharing.hpp"
#include "endpoints/tasks.hpp"
#include "session/token_session.hpp"

namespace korvella::core::tasks {
namespace {

using records::ResourceKind;
using records::TaskRekeyRoute;

constexpr std::string_view k_refusal_tail = "; refusing to overwrite encrypted content";
constexpr std::string_view k_gave_task_key = "its key request gave the task a key of its own";

CliError refuse(std::string text) { return CliError::refused(std::move(text) + std::string(k_refusal_tail)); }

Result<TaskRekeyRoute> fetch_route(session::Session& session, std::string_view task_id) {
  session::TokenSessionOf tokens(session);
  return endpoints::get_task_rekey_route(tokens, task_id);
}

TaskWriteRoute route_of(std::string resource_id, sharing::KeyAtEpoch key, bool gave_task_key = false) {
  return {std::move(resource_id), key.epoch, std::move(key.key), gave_task_key};
}

// The task is sealed under its project's key: the account must hold exactly the
// newest epoch of that key, and the route must name the task's own project.
Result<TaskWriteRoute> direct_project_route(session::Session& session, ByteView dek,
                                            const records::Task& task, const TaskRekeyRoute& route) {
  if (route.canonical_resource_id != task.project_id) {
    return std::unexpected(
        refuse(fmt::format("the sharing route resolves to project {} but the task lives in project {}",
                           route.canonical_resource_id, task.project_id)));
  }
  const auto epoch = sharing::key_epoch_of(route.key_epoch);
  if (!epoch) {
    return std::unexpected(
        refuse(fmt::format("the project key epoch {} is outside the supported range", route.key_epoch)));
  }
  TRY_ASSIGN(const auto ring,
             sharing::load_resource_keyring(session, dek, std::nullopt, ResourceKind::Project,
                                            route.canonical_resource_id));
  trust::TrustState trust(session);
  TRY(trust::check_route_epoch(trust, ResourceKind::Project, route.canonical_resource_id, *epoch,
                               {.own = ring}, trust::RouteEpoch::newest));
  const auto* key = sharing::key_at(ring, *epoch);
  if (key == nullptr) {
    return std::unexpected(
        refuse(fmt::format("the current project key (epoch {}) is not available to this account", *epoch)));
  }
  return TaskWriteRoute{route.canonical_resource_id, *epoch, *key};
}

bool uses_project_key(const TaskRekeyRoute& route) {
  return !route.invalid && !route.is_private && route.uses_project_key_directly;
}

// A task of a shared project that has no leaf key yet: the service marks its
// route invalid and names only the task itself, with no epochs.
bool lacks_leaf_key(const records::Task& task, std::string_view resource_id, const TaskRekeyRoute& route) {
  return route.invalid && route.canonical_resource_id == resource_id &&
         route.authority_resource_id == resource_id && route.key_epoch < 0 && route.authority_key_epoch < 0 &&
         !route.is_private && !route.uses_project_key_directly &&
         distinct_project_resource(task, resource_id).has_value();
}

CliError no_canonical_route(const TaskRekeyRoute& route) {
  return refuse(
      fmt::format("the task has no canonical sharing route (canonical {}, authority {}, epochs {}/{}, "
                  "invalid {}, private {})",
                  route.canonical_resource_id, route.authority_resource_id, route.key_epoch,
                  route.authority_key_epoch, route.invalid, route.is_private));
}

// The epochs of the task's key that its wraps bind; older wraps bind none.
std::vector<std::uint8_t> wrapped_child_epochs(std::span<const records::ResourceKeyWrap> wraps,
                                               std::string_view resource_id) {
  std::vector<std::uint8_t> epochs;
  for (const auto& wrap : wraps) {
    if (wrap.child_resource_id != resource_id || !wrap.child_key_epoch) continue;
    if (const auto epoch = sharing::key_epoch_of(*wrap.child_key_epoch)) epochs.push_back(*epoch);
  }
  return epochs;
}

// What is sealed under the task's own key opens for whoever holds its
// project's key at the route's authority epoch, under which the task's key is
// wrapped. Where this machine holds no key noted at that epoch, the project's
// ring is read: a key its grant or the owner's copy vouches for is noted, and
// one that nothing vouches for is said to be used and not noted, as for any
// content sealed through it.
Result<void> read_authority_unless_noted(session::Session& session, ByteView dek, std::string_view project_id,
                                         std::uint8_t epoch) {
  trust::TrustState trust(session);
  TRY_ASSIGN(const trust::KeyLedger* ledger, trust.ledger());
  if (ledger->at("project", project_id, epoch) != nullptr) return {};
  TRY(sharing::keyring_unless_failed_read(session, dek, std::nullopt, ResourceKind::Project, project_id));
  return {};
}

// Whether the child key a wrap gave is noted: only when the parent's key it
// was opened with is, since a key reached through one that no grant vouched
// for is the service's word too.
Result<trust::NoteKeys> note_through(session::Session& session, std::string_view parent_id,
                                     std::uint8_t epoch, ByteView parent_key) {
  trust::TrustState trust(session);
  TRY_ASSIGN(const bool noted,
             trust::holds_noted_key(trust, ResourceKind::Project, parent_id, epoch, parent_key));
  return noted ? trust::NoteKeys::yes : trust::NoteKeys::no;
}

enum class Use { write, preview };

// The route read again after the leaf rotation, and the key it names.
struct RouteAfterRotation {
  TaskRekeyRoute route;
  std::optional<sharing::KeyAtEpoch> key;
};

Result<RouteAfterRotation> read_route_again(session::Session& session, ByteView dek, const records::Task& task,
                                            std::string_view resource_id) {
  RouteAfterRotation after;
  TRY_ASSIGN(after.route, fetch_route(session, task.id));
  TRY_ASSIGN(after.key, route_keyring(session, dek, resource_id, after.route));
  return after;
}

Result<RoutePreview> resolve(session::Session& session, ByteView dek, const records::Task& task,
                             std::string_view resource_id, Use use) {
  const std::string what = task_write_name(task.id);
  TRY_ASSIGN(const TaskRekeyRoute route, sharing::before_writing(fetch_route(session, task.id), what));
  if (uses_project_key(route)) {
    TRY_ASSIGN(auto direct, sharing::before_writing(direct_project_route(session, dek, task, route), what));
    return RoutePreview{std::move(direct), false};
  }
  TRY_ASSIGN(auto key, sharing::before_writing(route_keyring(session, dek, resource_id, route), what));
  if (key) return RoutePreview{route_of(route.canonical_resource_id, std::move(*key)), false};
  if (!lacks_leaf_key(task, resource_id, route)) return std::unexpected(no_canonical_route(route));
  // A preview must not change the service: it reports the rotation a write
  // would make instead of making it.
  if (use == Use::preview) return RoutePreview{std::nullopt, true};

  // Whatever the rotation answers, the route the service reports afterwards
  // decides: another client may have rotated at the same time. Once the
  // rotation was sent, a read that fails here stops a command that has
  // written; the same command run again finds the key and goes on.
  const Result<bool> rotation = rotate_project_leaf(session, dek, task, resource_id);
  const bool sent = rotation && *rotation;
  auto after = read_route_again(session, dek, task, resource_id);
  if (!after && sent) return std::unexpected(sharing::stopped_after_writing(what, k_gave_task_key, after.error()));
  if (!after) return std::unexpected(std::move(after).error());
  if (after->key)
    return RoutePreview{route_of(after->route.canonical_resource_id, std::move(*after->key), sent), false};
  if (!rotation) return std::unexpected(rotation.error());
  return std::unexpected(refuse("the current key for this shared task is not available"));
}

}  // namespace

std::string task_write_name(std::string_view task_id) { return fmt::format("the write of task {}", task_id); }

CliError stopped_at_read(std::string_view task_id, bool gave_task_key, CliError cause) {
  if (gave_task_key)
    return sharing::stopped_after_writing(task_write_name(task_id), k_gave_task_key, std::move(cause));
  return sharing::stopped_before_writing(task_write_name(task_id), std::move(cause));
}

Result<TaskWriteRoute> resolve_write_route(session::Session& session, ByteView dek, const records::Task& task,
                                           std::string_view resource_id) {
  TRY_ASSIGN(auto resolved, resolve(session, dek, task, resource_id, Use::write));
  // Only a preview answers without a route.
  return std::move(resolved.route).value();
}

Result<RoutePreview> preview_write_route(session::Session& session, ByteView dek, const records::Task& task,
                                         std::string_view resource_id) {
  return resolve(session, dek, task, resource_id, Use::preview);
}

Result<std::optional<sharing::KeyAtEpoch>> route_keyring(session::Session& session, ByteView dek,
                                                         std::string_view resource_id,
                                                         const TaskRekeyRoute& route) {
  using Found = std::optional<sharing::KeyAtEpoch>;
  const auto epoch = sharing::key_epoch_of(route.key_epoch);
  const auto authority_epoch = sharing::key_epoch_of(route.authority_key_epoch);
  if (route.invalid || route.is_private || route.canonical_resource_id != resource_id || !epoch ||
      !authority_epoch) {
    return Found();
  }
  std::optional<std::string_view> parent;
  if (!route.uses_project_key_directly && route.authority_resource_id != route.canonical_resource_id)
    parent = route.authority_resource_id;

  TRY_ASSIGN(const auto own,
             sharing::load_resource_keyring(session, dek, std::nullopt, ResourceKind::Task, resource_id));
  trust::TrustState trust(session);
  TRY(trust::check_route_epoch(trust, ResourceKind::Task, resource_id, *epoch, {.own = own},
                               trust::RouteEpoch::not_older));
  if (const auto* key = sharing::key_at(own, *epoch)) {
    if (parent) TRY(read_authority_unless_noted(session, dek, *parent, *authority_epoch));
    return Found(sharing::KeyAtEpoch{*key, *epoch});
  }
  if (!parent) return Found();

  // The parent door: a key this account lacks, or a wrap that is missing or
  // does not open, only means this door stays shut; a read that failed on the
  // way is no answer, and is returned.
  TRY_ASSIGN(const auto parent_ring, sharing::keyring_unless_failed_read(session, dek, std::nullopt,
                                                                         ResourceKind::Project, *parent));
  const auto* parent_key = sharing::key_at(parent_ring, *authority_epoch);
  if (parent_key == nullptr) return Found();
  session::TokenSessionOf tokens(session);
  const auto wraps = endpoints::list_resource_key_wraps(tokens, resource_id);
  if (!wraps && sharing::is_failed_read(wraps.error())) return std::unexpected(wraps.error());
  if (!wraps) return Found();
  const auto wrapped = wrapped_child_epochs(wraps->wraps, resource_id);
  TRY(trust::check_route_epoch(trust, ResourceKind::Task, resource_id, *epoch,
                               {.own = own, .wrapped = wrapped}, trust::RouteEpoch::not_older));
  const auto chosen = sharing::latest_child_key_wrap(wraps->wraps, resource_id, *authority_epoch);
  if (!chosen || chosen->child_epoch != *epoch) return Found();
  auto key = sharing::unwrap_child_key(*chosen->wrap, *parent_key, resource_id, *parent, *authority_epoch);
  if (!key) return Found();
  // A wrap bound to its child epoch gives one of the task's own epochs, held
  // to the ledger like any other; an older wrap binds none and is exempt.
  if (chosen->wrap->child_key_epoch) {
    crypto::ResourceKeyring ring;
    sharing::insert_key(ring, *epoch, SecretBytes(*key));
    TRY_ASSIGN(const auto note, note_through(session, *parent, *authority_epoch, *parent_key));
    TRY(trust::check_resource_keys(trust, ResourceKind::Task, resource_id, ring, trust::KeyDoor::other, {},
                                   note));
    TRY(trust.commit(trust::IfUnwritable::tell));
  }
  return Found(sharing::KeyAtEpoch{std::move(*key), *epoch});
}

std::optional<std::string> distinct_project_resource(const records::Task& task,
                                                     std::string_view resource_id) {
  if (!sharing::names_resource(task.project_resource_id) || *task.project_resource_id == resource_id)
    return std::nullopt;
  return task.project_resource_id;
}

}  // namespace korvella::core::tasks
