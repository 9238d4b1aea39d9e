#include "core/tasks/move_task_with_crypto.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <set>
#include <utility>
#include <variant>

#include "base/text.hpp"
#include "core/sharing/own_sharing_identity.hpp"
#include "core/sharing/person_lookup.hpp"
#include "core/sharing/resource_key_recovery.hpp"
#include "core/tasks/move_grants.hpp"
#include "core/tasks/move_owner.hpp"
#include "core/tasks/move_subtree.hpp"
#include "core/tasks/save_task_update.hpp"
#include "core/tasks/shared_attachment.hpp"
#include "core/tasks/update_task.hpp"
#include "core/tasks/write_route.hpp"
#include "core/tasks/written_task_view.hpp"
#include "core/trust/agent_trust.hpp"
#include "core/trust/trust_state.hpp"
#include "core/view/json_values.hpp"
#include "core/view/sealed_content.hpp"
#include "crypto/base64.hpp"
#include "crypto/content_kind.hpp"
#include "crypto/random.hpp"
#include "crypto/sealed_blob.hpp"
#include "crypto/uuid_v7.hpp"
#include "endpoints/agents.hpp"
#include "endpoints/comments_attachments.hpp"
#include "endpoints/sharing.hpp"
#include "endpoints/sharing_identity.hpp"
#include "endpoints/tasks.hpp"
#include "session/token_session.hpp"

namespace korvella::core::tasks {
namespace {

using Kind = MoveKeyPlan::Kind;

CliError refused(std::string text) { return CliError::refused(std::move(text)); }

Result<void> check_update(const records::Task& task, const TaskUpdate& update) {
  if (update.parent_task_id || update.clear_parent) {
    return std::unexpected(
        refused("cannot re-parent a task while moving it across a shared-project boundary; do the move and "
                "the re-parent "
                "as separate steps (or from the web)"));
  }
  if (task.recurrence_series_id || !is_none_text(task.recurrence_frequency)) {
    return std::unexpected(
        refused("a recurring task cannot cross a shared-project boundary from the MCP yet: move it from the "
                "web, or make "
                "it non-recurring first"));
  }
  return {};
}

Result<Bytes> decode_member_key(std::string_view text, std::string_view what) {
  auto key = crypto::decode_base64(text);
  if (!key)
    return std::unexpected(
        refused(fmt::format("{} X25519 public key is not valid base64: {}", what, key.error().message())));
  return std::move(*key);
}

Result<DirectMemberTarget> user_target(session::Session& session, trust::TrustState& trust,
                                       const records::ShareGrant& grant) {
  if (!grant.member_email)
    return std::unexpected(
        refused("a task-grain member grant has no email to re-seal; move this task from the web (B2)"));
  TRY_ASSIGN(auto person, sharing::look_up_person(session, trust, *grant.member_email));
  if (!person) {
    return std::unexpected(
        refused(fmt::format("no published sharing key for the task member {}; cannot re-seal their grant on "
                            "the move — move it from "
                            "the web",
                            *grant.member_email)));
  }
  if (!grant.member_user_id)
    return std::unexpected(refused("a human direct task-member grant has no member id; refusing the move"));
  if (*grant.member_user_id != person->published.user_id)
    return std::unexpected(
        refused("a direct member key no longer belongs to its grant recipient; refusing the move"));
  return DirectMemberTarget{*grant.member_user_id, std::move(person->trusted.sealing_key),
                            person->published.id,  "user",
                            grant.status_version,  grant_role(grant)};
}

// The service lists the agent's key, so it is held to the agent's bundle where
// this device keeps one, else to the agent's pin, as a share holds it.
Result<DirectMemberTarget> agent_target(trust::TrustState& trust, std::span<const records::Agent> agents,
                                        const records::ShareGrant& grant,
                                        const sharing::KeptAgentSecrets& kept_secrets) {
  if (!grant.member_user_id)
    return std::unexpected(refused("a direct task-member agent grant has no member id; refusing the move"));
  const records::Agent* agent = nullptr;
  for (const auto& a : agents)
    if (a.id == *grant.member_user_id && !a.revoked_at) agent = &a;
  if (agent == nullptr)
    return std::unexpected(refused("a direct task-member agent is no longer active; refusing the move"));
  TRY(decode_member_key(agent->x25519_public_key, "direct member"));
  const auto kept = kept_secrets ? kept_secrets(agent->id) : std::nullopt;
  TRY_ASSIGN(trust::CheckedAgentKey checked,
             trust::check_agent_key(trust, {agent->id, agent->x25519_public_key, agent->ed25519_public_key},
                                    kept, trust::AgentKeyRule::pinned_without_bundle, "the task's new key"));
  return DirectMemberTarget{*grant.member_user_id, std::move(checked.sealing_key),
                            std::nullopt,          "agent",
                            grant.status_version,  grant_role(grant)};
}

// The members holding a grant on the task itself; their grants are sealed
// again under the new key, signed by this device's sharing identity.
struct DirectMembers {
  std::vector<DirectMemberTarget> targets;
  std::optional<endpoints::SharingSigner> signer;
};

// Every member's key is checked, and what is new pinned, before the first
// write: provisioning the sharing identity may be one, so it comes after. A
// preview pins nothing and does not provision the identity: only the write
// seals and signs.
Result<DirectMembers> direct_members(session::Session& session, std::span<const records::ShareGrant> grants,
                                     std::string_view task_id, bool apply,
                                     const sharing::KeptAgentSecrets& kept_secrets) {
  std::vector<const records::ShareGrant*> direct;
  for (const auto& g : grants) {
    if (g.resource_id == task_id && g.direction == "outgoing" && g.status == "accepted" &&
        ascii_lowercase(g.resource_kind) == "task")
      direct.push_back(&g);
  }
  DirectMembers members;
  if (direct.empty()) return members;
  session::TokenSessionOf tokens(session);
  trust::TrustState trust(session);
  TRY_ASSIGN(const auto agents, endpoints::list_agents(tokens));
  for (const auto* grant : direct) {
    if (grant->member_type == "user") {
      TRY_ASSIGN(auto target, user_target(session, trust, *grant));
      members.targets.push_back(std::move(target));
    } else if (grant->member_type == "agent") {
      TRY_ASSIGN(auto target, agent_target(trust, agents, *grant, kept_secrets));
      members.targets.push_back(std::move(target));
    } else {
      return std::unexpected(
          refused("a direct task-member grant has an unknown member type; refusing the move"));
    }
  }
  if (apply) {
    TRY(trust.commit());
    TRY_ASSIGN(members.signer, sharing::ensure_own_sharing_identity(session));
  }
  return members;
}

// The key decision, and whether a preview found that the route would first
// need a leaf key (which only a write may make).
struct PlannedKeys {
  MoveKeyPlan plan;
  bool rotation_pending = false;
  bool gave_task_key = false;  // the route's resolution had the service give the task its key
};

// What the key decision reads besides the task: where it goes, whether to
// write, and the grants that may name the task's owner.
struct MovePlace {
  const ProjectBoundaryCrossing& crossing;
  std::span<const records::ShareGrant> grants;
  bool apply = false;
};

// The route is read first without writing, so that a move that would give
// the task a key of its own, where it has none (it is sealed directly under
// its project's key, or still waits for its key), is refused before the key
// is made when the task is another member's. Only a write then makes it.
Result<std::optional<TaskWriteRoute>> route_for_move(session::Session& session, ByteView dek,
                                                     const records::Task& task, const MovePlace& place,
                                                     bool& rotation_pending) {
  TRY_ASSIGN(auto preview, preview_write_route(session, dek, task, *task.resource_id));
  const bool keyless =
      preview.rotates_leaf_key || (preview.route && preview.route->resource_id == task.project_id);
  if (keyless && !place.crossing.destination_is_org)
    TRY(refuse_anothers_keyless_task(session, task, place.grants));
  if (!place.apply) {
    rotation_pending = preview.rotates_leaf_key;
    return std::move(preview.route);
  }
  if (preview.route) return std::move(preview.route);
  TRY_ASSIGN(auto route, resolve_write_route(session, dek, task, *task.resource_id));
  return std::optional(std::move(route));
}

Result<PlannedKeys> plan_keys(session::Session& session, ByteView dek, const records::Task& task,
                              const MovePlace& place) {
  const ProjectBoundaryCrossing& crossing = place.crossing;
  PlannedKeys planned;
  MoveKeyPlan& plan = planned.plan;
  if (crossing.source_is_org) {
    if (!task.resource_id)
      return std::unexpected(
          refused("the source organization task has no canonical resource; refusing to move it"));
    TRY_ASSIGN(auto route, route_for_move(session, dek, task, place, planned.rotation_pending));
    plan.kind = Kind::keep_route_key;
    if (route) plan.current_key = std::move(route->key);
    return planned;
  }
  if (!crossing.source_shared) {
    TRY_ASSIGN(auto own, sharing::recover_resource_key(session, dek, records::ResourceKind::Task, task.id));
    TRY_ASSIGN(plan.new_key, crypto::random_key());
    if (!own) {
      plan.kind = Kind::fresh_key;
      return planned;
    }
    TRY_ASSIGN(plan.new_epoch, next_key_epoch(own->epoch));
    plan.kind = Kind::rotate_own_key;
    plan.current_key = std::move(own->key);
    return planned;
  }
  if (crossing.destination_is_org) {
    TRY_ASSIGN(const auto own, sharing::recover_resource_key(session, dek, records::ResourceKind::Task, task.id));
    if (!own) {
      return std::unexpected(
          refused("this task needs its owner access repaired before it can move into an organization project"));
    }
  }
  if (!task.resource_id)
    return std::unexpected(refused("the shared task has no canonical resource; refusing to move it"));
  TRY_ASSIGN(auto route, route_for_move(session, dek, task, place, planned.rotation_pending));
  plan.kind = Kind::rotate_route_key;
  TRY_ASSIGN(plan.new_key, crypto::random_key());
  if (route) {
    TRY_ASSIGN(plan.new_epoch, next_key_epoch(route->key_epoch));
    plan.current_key = std::move(route->key);
    planned.gave_task_key = route->gave_task_key;
  }
  return planned;
}

// The keys the subtree may be sealed under today, tried in turn: the key the
// plan names; then (for a task of a shared project) the project's keys, under
// which content from before the task had a key of its own stays (a task still
// waiting for its leaf key is all sealed so); then the account data key, which
// opens only what this account sealed itself (while the task was private, or
// by an older build that left it there); then the key of the epoch a blob is
// sealed at, from the ring of the resource the task is sealed under: what was
// written before that key last advanced (a comment, a title not rewritten
// since) stays at its own epoch. That ring is read only when a blob opens
// under none of the others. The preview and the move open with the same keys,
// so a preview refuses what the move would.
struct Walk {
  session::Session& session;
  ByteView dek;
  const records::Task& root;
  const PlannedKeys& planned;
  std::optional<SecretBytes> current_key;
  sharing::ResourceKeyring project_ring;
  std::optional<sharing::ResourceKeyring> task_ring;  // read when first needed
  MoveSubtree subtree;
};

// Every epoch of the key the subtree is sealed under today: the task's own
// (with the keys its project's wraps reach), or, for a task sealed directly
// under its project's key, the project's. A private task that never had a key
// has none. A ring that could not be read is no answer: what it would open is
// not content that fails to open.
Result<sharing::ResourceKeyring> source_task_ring(session::Session& session, ByteView dek,
                                                  const records::Task& task, const MoveKeyPlan& plan) {
  if (plan.kind == Kind::fresh_key) return sharing::ResourceKeyring{};
  if (!task.resource_id)
    return sharing::keyring_unless_failed_read(session, dek, std::nullopt, records::ResourceKind::Task,
                                               task.id);
  const auto kind = task.resource_kind.value_or(records::ResourceKind::Task);
  std::optional<std::string> parent;
  if (kind == records::ResourceKind::Task) parent = distinct_project_resource(task, *task.resource_id);
  return sharing::keyring_unless_failed_read(session, dek,
                                             parent ? std::optional<std::string_view>(*parent) : std::nullopt,
                                             kind, *task.resource_id);
}

Result<const sharing::ResourceKeyring*> earlier_epochs(Walk& w) {
  if (!w.task_ring) {
    TRY_ASSIGN(auto ring, before_task_write(source_task_ring(w.session, w.dek, w.root, w.planned.plan),
                                            w.root.id, w.planned.gave_task_key));
    w.task_ring = std::move(ring);
  }
  return &*w.task_ring;
}

// The ring's key at the epoch a sealed blob's header names, if it holds one.
const SecretBytes* key_of_epoch(const sharing::ResourceKeyring& ring, std::string_view sealed) {
  if (ring.empty()) return nullptr;
  const auto blob = crypto::decode_base64(sealed);
  if (!blob) return nullptr;
  const auto parsed = crypto::parse_sealed_blob(*blob);
  if (!parsed || parsed->scheme != crypto::k_scheme_v3) return nullptr;
  return sharing::key_at(ring, parsed->epoch);
}

template <class Open>
auto open_under_current(Walk& w, std::string_view sealed, Open open)
    -> Result<decltype(open(w.dek).take_document())> {
  if (w.current_key) {
    auto state = open(*w.current_key);
    if (state.is_opened()) return std::move(state).take_document();
  }
  for (const auto& [epoch, key] : w.project_ring) {
    auto state = open(key);
    if (state.is_opened()) return std::move(state).take_document();
  }
  if (auto state = open(w.dek); state.is_opened()) return std::move(state).take_document();
  TRY_ASSIGN(const auto* ring, earlier_epochs(w));
  const auto* key = key_of_epoch(*ring, sealed);
  if (key == nullptr) return std::nullopt;
  auto state = open(*key);
  return state.is_opened() ? std::move(state).take_document() : std::nullopt;
}

// The attachment's bytes under the same keys as its name.
Result<std::optional<SecretBytes>> open_attachment_bytes(Walk& w, std::string_view attachment_id,
                                                         ByteView sealed) {
  const std::string binding = crypto::content_aad(crypto::kind::attachment_bytes, attachment_id);
  std::optional<ByteView> current;
  if (w.current_key) current = ByteView(*w.current_key);
  auto bytes = open_shared_attachment(std::span<const sharing::ResourceKeyring>(&w.project_ring, 1), current,
                                      w.dek, DataKeyFallback::allowed, binding, sealed);
  if (bytes) return std::optional(std::move(*bytes));
  TRY_ASSIGN(const auto* ring, earlier_epochs(w));
  return crypto::open_sealed_blob_by_epoch(sealed, *ring, binding);
}

// A project ring that could not be read is no answer, as above.
Result<sharing::ResourceKeyring> source_project_ring(session::Session& session, ByteView dek,
                                                     const records::Task& task,
                                                     const ProjectBoundaryCrossing& crossing) {
  if (!crossing.source_shared) return sharing::ResourceKeyring{};
  const auto project = distinct_project_resource(task, task.resource_id.value_or(task.id));
  if (!project) return sharing::ResourceKeyring{};
  return sharing::keyring_unless_failed_read(session, dek, std::nullopt, records::ResourceKind::Project,
                                             *project);
}

Result<void> walk_row(Walk& w, const records::Task& task) {
  SubtreeRow row{task.id, task.encrypted_content, task.content_version};
  if (task.encrypted_content) {
    const std::string binding = crypto::content_aad(crypto::kind::task, task.id);
    TRY_ASSIGN(row.content, open_under_current(w, *task.encrypted_content, [&](ByteView key) {
                 return view::read_sealed_task_content(key, task.encrypted_content, binding);
               }));
    if (!row.content) return std::unexpected(unreadable_row(task.id));
  }
  w.subtree.rows.push_back(std::move(row));
  return {};
}

Result<void> walk_comments(Walk& w, api::TokenSession& tokens, const records::Task& task) {
  TRY_ASSIGN(const auto list, endpoints::list_task_comments(tokens, task.id));
  for (const auto& comment : list.comments) {
    const std::string binding = crypto::content_aad(crypto::kind::comment, comment.id);
    TRY_ASSIGN(auto opened, open_under_current(w, comment.encrypted_content, [&](ByteView key) {
                 return view::read_sealed_comment_content(key, comment.encrypted_content, binding);
               }));
    if (!opened) {
      return std::unexpected(refused(fmt::format(
          "could not decrypt comment {} under this task's current key; refusing to move (would leave the "
          "shared-project member with an unreadable comment)",
          comment.id)));
    }
    w.subtree.comments.push_back({comment.id, std::move(*opened), comment.encrypted_content});
  }
  return {};
}

Result<void> walk_attachments(Walk& w, api::TokenSession& tokens, const records::Task& task) {
  for (const auto& attachment : task.attachments) {
    SubtreeAttachment moved{attachment.id, {}, attachment.content_type, {}};
    if (attachment.encrypted_content) {
      const std::string binding = crypto::content_aad(crypto::kind::attachment, attachment.id);
      TRY_ASSIGN(auto opened, open_under_current(w, *attachment.encrypted_content, [&](ByteView key) {
                   return view::read_sealed_attachment_content(key, attachment.encrypted_content, binding);
                 }));
      if (!opened) {
        return std::unexpected(
            refused(fmt::format("could not decrypt attachment {} name under this task's current key; "
                                "refusing to move (would leave "
                                "the shared-project member with an unreadable attachment)",
                                attachment.id)));
      }
      moved.content = std::move(*opened);
    }
    TRY_ASSIGN(const auto sealed, endpoints::read_attachment_bytes(tokens, task.id, attachment.id));
    TRY_ASSIGN(auto bytes, open_attachment_bytes(w, attachment.id, sealed));
    if (!bytes) {
      return std::unexpected(
          refused(fmt::format("could not decrypt attachment {} bytes under this task's current key; "
                              "refusing to move (would leave the "
                              "shared-project member with an unreadable attachment)",
                              attachment.id)));
    }
    moved.bytes = std::move(*bytes);
    w.subtree.attachments.push_back(std::move(moved));
  }
  return {};
}

// Depth first, the moved task first, children in the order the service lists
// them; a task met twice, or a child that names another parent, refuses the
// move rather than carry rows from outside the subtree.
Result<void> collect_move_subtree(Walk& w, const records::Task& root) {
  session::TokenSessionOf tokens(w.session);
  std::vector<records::Task> stack{root};
  std::set<std::string> visited;
  while (!stack.empty()) {
    const records::Task task = std::move(stack.back());
    stack.pop_back();
    if (!visited.insert(task.id).second) {
      return std::unexpected(refused(
          fmt::format("task subtree contains duplicate or cyclic task {}; refusing to move it", task.id)));
    }
    TRY(walk_row(w, task));
    TRY(walk_comments(w, tokens, task));
    TRY(walk_attachments(w, tokens, task));
    TRY_ASSIGN(const auto children, endpoints::list_subtasks(tokens, task.id));
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      if (visited.contains(it->id))
        return std::unexpected(
            refused(fmt::format("task subtree repeats child {}; refusing to move it", it->id)));
      TRY_ASSIGN(auto child, endpoints::get_task(tokens, it->id));
      if (child.parent_task_id != task.id) {
        return std::unexpected(refused(fmt::format(
            "subtask {} is not a child of {}; refusing to move rows outside the subtree", it->id, task.id)));
      }
      stack.push_back(std::move(child));
    }
  }
  return {};
}

nlohmann::json preview_of(const records::Task& task, const TaskUpdate& update,
                          const ProjectBoundaryCrossing& c, const PlannedKeys& planned,
                          const MoveSubtree& subtree, std::size_t members,
                          std::span<const DirectGrant> grants) {
  nlohmann::json preview = {
      {"attachments", subtree.attachments.size()},
      {"comments", subtree.comments.size()},
      {"destinationProjectId", c.destination_project_id},
      {"destinationSectionId", view::text_or_null(update.project_section_id)},
      {"destinationShared", c.destination_shared},
      {"destinationWorkflowStateId", view::text_or_null(update.workflow_state_id)},
      {"directMemberKeys", members},
      {"id", task.id},
      {"move", "with-crypto"},
      {"note",
       "moves + re-encrypts this task (shared project); its key epoch advances on rotation, and any direct "
       "task-grain members' grants are re-sealed under the new key"},
      {"rotatesResourceKey",
       planned.plan.kind == Kind::rotate_own_key || planned.plan.kind == Kind::rotate_route_key},
      {"sharedBoundary", true},
      {"sourceProjectId", c.source_project_id},
      {"sourceShared", c.source_shared},
      {"subtreeRows", subtree.rows.size()},
  };
  // The one step a preview cannot try without writing: it is named, so the
  // preview does not promise what only the move itself can find out.
  if (planned.rotation_pending) {
    preview["rotatesLeafKey"] = true;
    preview["notChecked"] = {
        "the task's own key, which the move makes first (the service's plan for it is read only then)"};
  }
  const std::string pending = pending_grants_text(grants, task.id, MoveTense::previewed);
  if (!pending.empty()) {
    preview["pendingGrants"] = pending_grants_json(grants);
    preview["pendingGrantsNote"] = pending;
  }
  return preview;
}

// The update without what the move itself applied.
TaskUpdate rest_of(TaskUpdate update) {
  update.project_id.reset();
  update.project_section_id.reset();
  update.workflow_state_id.reset();
  return update;
}

bool asks_more(const TaskUpdate& u) {
  return u.title || u.details || u.due_at || u.duration_minutes || u.priority || u.is_blocked ||
         u.assignee_user_id || u.assignee_agent_id || u.clear_assignee || u.label_ids;
}

// What the move itself wrote, under the names its preview gives them: the
// answer when the moved task cannot be read back to show it.
nlohmann::json move_result(const records::Task& task, const TaskUpdate& update,
                           const ProjectBoundaryCrossing& c) {
  return {
      {"destinationProjectId", c.destination_project_id},
      {"destinationSectionId", view::text_or_null(update.project_section_id)},
      {"destinationWorkflowStateId", view::text_or_null(update.workflow_state_id)},
      {"id", task.id},
      {"move", "with-crypto"},
      {"sourceProjectId", c.source_project_id},
  };
}

// What the rest of the update leaves to show once written through the road
// the moved task now takes: an outcome that ended it, the keys a shared
// task's save held for its read back, or the record a private task's PUT
// answered.
using RestWritten = std::variant<OpOutcome, view::ViewKeys, records::Task>;

template <class Written>
RestWritten rest_written(Written written) {
  return std::visit([](auto&& v) { return RestWritten(std::move(v)); }, std::move(written));
}

Result<RestWritten> write_rest(session::Session& session, ByteView dek, const TaskUpdate& rest) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::Task moved, endpoints::get_task(tokens, rest.id));
  if (moved.resource_id) {
    TRY_ASSIGN(SaveWrites saved, write_task_update(session, dek, moved, *moved.resource_id, rest, true));
    return rest_written(std::move(saved));
  }
  TRY_ASSIGN(PrivateWrite put, write_private_task(session, dek, moved, rest, true));
  return rest_written(std::move(put));
}

// The keys the move wrote the task under: the one its rows are sealed with,
// and a shared destination's own, under which the project's name is sealed.
// A read back whose key recovery fails shows the moved task with these.
view::ViewKeys keys_the_move_held(MovedKey sealed_under, const std::optional<DestinationKey>& destination,
                                  const ProjectBoundaryCrossing& crossing) {
  view::ResourceKeyMap rings;
  if (destination && !destination->is_org)
    sharing::insert_key(rings[{records::ResourceKind::Project, crossing.destination_project_id}],
                        destination->epoch, SecretBytes(destination->key));
  sharing::insert_key(rings[{sealed_under.kind, std::move(sealed_under.resource_id)}], sealed_under.epoch,
                      std::move(sealed_under.key));
  return view::view_keys_from_resource_keys(std::move(rings));
}

// The keys a save after the move held (the task's own ring), with the move's
// beside them: the destination's key opens the project's name. The save's
// keys win at equal epochs.
view::ViewKeys with_moved_keys(view::ViewKeys saved, view::ViewKeys moved) {
  for (auto& [name, ring] : moved.resource_keys) {
    auto& into = saved.resource_keys[name];
    into = sharing::merge_epoch_keys(std::move(into), std::move(ring));
  }
  return saved;
}

// After the move: the rest of the update, then the task read back. The move
// is on the service from here on. A failure before the rest is written is
// reported together with the move, so the caller does not believe nothing
// changed; once every write asked for is done, a read back that fails is the
// outcome's warning, not its failure: running the command again would find
// nothing to do. Its record is then opened with the keys the writes held.
Result<OpOutcome> finish_update(session::Session& session, ByteView dek, const records::Task& task,
                                const TaskUpdate& update, const ProjectBoundaryCrossing& crossing,
                                view::ViewKeys held) {
  const std::string moved = fmt::format("the task moved to project {}", crossing.destination_project_id);
  const TaskUpdate rest = rest_of(update);
  if (asks_more(rest)) {
    auto written = write_rest(session, dek, rest);
    if (!written) {
      return std::unexpected(
          refused(fmt::format("the task moved to project {}, but the rest of the update was not written: {}",
                              crossing.destination_project_id, written.error().display())));
    }
    if (auto* ended = std::get_if<OpOutcome>(&*written)) return std::move(*ended);
    if (const auto* record = std::get_if<records::Task>(&*written))
      return applied_task(written_task_view(session, dek, *record, held), moved);
    held = with_moved_keys(std::get<view::ViewKeys>(std::move(*written)), std::move(held));
  }
  auto shown = reread_task_view(session, dek, task.id, held);
  if (!shown)
    return OpOutcome::applied(move_result(task, update, crossing), read_back_warning(moved, shown.error()));
  return applied_task(std::move(*shown), moved);
}

// The subtree, opened with every key it may be sealed under today.
Result<MoveSubtree> walk_subtree(session::Session& session, ByteView dek, const records::Task& task,
                                 const ProjectBoundaryCrossing& crossing, const PlannedKeys& planned) {
  TRY_ASSIGN(auto project_ring, before_task_write(source_project_ring(session, dek, task, crossing), task.id,
                                                  planned.gave_task_key));
  Walk walk{session, dek, task, planned, move_current_key(planned.plan), std::move(project_ring), {}, {}};
  TRY(collect_move_subtree(walk, task));
  return std::move(walk.subtree);
}

// The move's outcome with what it left each pending grant, and the way back,
// beside anything else it has to say; a failure after the move says it too.
Result<OpOutcome> with_pending_grants(Result<OpOutcome> outcome, const std::string& pending) {
  if (pending.empty()) return outcome;
  if (!outcome) {
    if (outcome.error().kind() != CliError::Kind::Refused) return outcome;
    return std::unexpected(refused(fmt::format("{}; {}", outcome.error().message(), pending)));
  }
  if (outcome->kind() != OpOutcome::Kind::Applied) return outcome;
  std::string warning = outcome->warning().empty() ? pending : outcome->warning() + "; " + pending;
  return OpOutcome::applied(outcome->value(), std::move(warning));
}

}  // namespace

bool is_none_text(std::string_view text) { return text.size() == 4 && ascii_lowercase(text) == "none"; }

bool holds_accepted_project_membership(std::span<const records::ShareGrant> grants,
                                       std::string_view project_id) {
  for (const auto& g : grants) {
    if (g.resource_id == project_id && g.resource_kind == "project" && g.direction == "incoming" &&
        g.status == "accepted")
      return true;
  }
  return false;
}

Result<std::uint8_t> next_key_epoch(std::uint8_t epoch) {
  if (epoch == 255)
    return std::unexpected(refused("this task's key epoch is at its maximum; rotate it from the web"));
  return static_cast<std::uint8_t>(epoch + 1);
}

Result<OpOutcome> move_task_with_crypto(session::Session& session, ByteView dek, const records::Task& task,
                                        const TaskUpdate& update, const ProjectBoundaryCrossing& crossing,
                                        bool apply, const sharing::KeptAgentSecrets& kept_agent_secrets) {
  TRY(check_update(task, update));
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto grants, endpoints::list_share_grants(tokens));
  if (crossing.source_shared && holds_accepted_project_membership(grants.grants, crossing.source_project_id))
    return std::unexpected(refused("only the task owner can move a task out of a shared project"));
  const std::vector<DirectGrant> direct_grants = live_direct_grants(grants.grants, task.id);
  TRY(refuse_uncarried_members(direct_grants, crossing, task.id));
  TRY_ASSIGN(const DirectMembers members,
             direct_members(session, grants.grants, task.id, apply, kept_agent_secrets));
  TRY_ASSIGN(const PlannedKeys planned, plan_keys(session, dek, task, {crossing, grants.grants, apply}));
  TRY_ASSIGN(const MoveSubtree subtree, walk_subtree(session, dek, task, crossing, planned));

  std::optional<DestinationKey> destination;
  if (crossing.destination_shared) {
    TRY_ASSIGN(auto key, sharing::recover_resource_key(session, dek, records::ResourceKind::Project,
                                                       crossing.destination_project_id));
    if (!key) {
      return std::unexpected(
          refused("could not recover the destination project's key (owner door); refusing to move (the "
                  "member could not "
                  "read the task)"));
    }
    destination = DestinationKey{std::move(key->key), key->epoch, crossing.destination_is_org};
  }
  TRY(check_member_keys(planned.plan, destination ? &*destination : nullptr, members.targets));
  if (!apply) {
    return OpOutcome::dry_run("update_task", preview_of(task, update, crossing, planned, subtree,
                                                        members.targets.size(), direct_grants));
  }

  // Labels are checked against the destination before the move: once the
  // move is written, a refused label change would leave the task half updated.
  if (update.label_ids) TRY(ensure_project_accessible(session, crossing.destination_project_id));

  const ReencryptInput input{crypto::new_uuid_v7(),
                             task.id,
                             crossing.source_project_id,
                             crossing.destination_project_id,
                             update.project_section_id,
                             update.workflow_state_id,
                             &planned.plan,
                             destination ? &*destination : nullptr,
                             &members.targets,
                             members.signer ? &*members.signer : nullptr,
                             &subtree,
                             dek};
  TRY_ASSIGN(ResealedMove resealed, reencrypt_task_rows(input));
  TRY(endpoints::move_task_with_crypto(tokens, task.id, resealed.body));
  return with_pending_grants(
      finish_update(session, dek, task, update, crossing,
                    keys_the_move_held(std::move(resealed.sealed_under), destination, crossing)),
      pending_grants_text(direct_grants, task.id, MoveTense::done));
}

}  // namespace korvella::core::tasks
