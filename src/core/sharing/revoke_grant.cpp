#include "core/sharing/revoke_grant.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "core/sharing/failed_reads.hpp"
#include "core/sharing/grant_recipient.hpp"
#include "core/sharing/left_out_member.hpp"
#include "core/sharing/org_door_writer.hpp"
#include "core/sharing/org_project_door.hpp"
#include "core/sharing/person_lookup.hpp"
#include "core/sharing/project_door.hpp"
#include "core/sharing/resource_key_recovery.hpp"
#include "core/sharing/task_subtree.hpp"
#include "core/trust/key_trust.hpp"
#include "core/trust/trust_files.hpp"
#include "crypto/random.hpp"
#include "crypto/sealed_box.hpp"
#include "crypto/wrapped_key.hpp"
#include "endpoints/sharing.hpp"
#include "endpoints/task_listing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::sharing {
namespace {

constexpr std::string_view k_left_note = "you left this share; only the owner can rotate the resource key";
constexpr std::string_view k_free_busy_note = "free/busy share revoked (no content key to rotate)";
constexpr std::string_view k_recurring_note =
    "revoked, but the resource has recurring content whose forward-secrecy rotation (series-blob re-mint) is not "
    "yet supported from the CLI — rotate it from the web to fully cut the ex-member from FUTURE occurrences";
constexpr std::string_view k_nothing_note =
    "revoked; nothing to rotate (the resource had no recoverable key on this device)";
constexpr std::string_view k_rotated_note =
    "revoked + rotated: the ex-member cannot read content written after their departure (forward secrecy)";
// A project's tasks keep their own keys through the advance: an ex-member who
// held one still holds it, and only the service keeps them from what is
// written on those tasks later.
constexpr std::string_view k_project_rotated_note =
    "revoked + rotated: new tasks use the new key, which the ex-member never receives; tasks that existed keep "
    "their own keys, which the ex-member may hold, so what is written on them later is kept from the ex-member "
    "only by the service's access checks";

std::string_view rotated_note(std::string_view resource_kind) {
  return resource_kind == "project" ? k_project_rotated_note : k_rotated_note;
}

nlohmann::json result_of(std::string_view grant_id, std::string_view resource_id, std::string_view resource_kind,
                         bool rotated, std::string_view note) {
  return {{"id", grant_id},
          {"note", note},
          {"resourceId", resource_id},
          {"resourceKind", resource_kind},
          {"revoked", true},
          {"rotated", rotated}};
}

nlohmann::json result_of(const records::ShareGrant& grant, std::string_view grant_id, bool rotated,
                         std::string_view note) {
  return result_of(grant_id, grant.resource_id, grant.resource_kind, rotated, note);
}

// A revocation that leaves the key where it was although the resource has
// one: the result says so in a key of its own, with the reason.
nlohmann::json not_advanced(nlohmann::json result, std::string_view reason) {
  result[k_key_advanced] = false;
  result["keyNotAdvancedReason"] = reason;
  return result;
}

bool recurs(const records::Task& task) {
  return task.recurrence_series_id || !is_none_frequency(task.recurrence_frequency);
}

// Every task, read for the recurring-content check and, for a task grant, the
// task's own record: none for a grant of another kind.
Result<std::vector<records::Task>> tasks_to_look_at(session::Session& session,
                                                    const records::ShareGrant& grant) {
  if (grant.resource_kind != "project" && grant.resource_kind != "task") return std::vector<records::Task>();
  session::TokenSessionOf tokens(session);
  return endpoints::list_all_tasks(tokens, [](const records::Task&, const records::Task&) { return false; });
}

bool has_recurring_content(const records::ShareGrant& grant, std::span<const records::Task> tasks) {
  for (const auto& task : tasks) {
    if (task.parent_task_id) continue;
    const bool looked_at =
        grant.resource_kind == "project" ? task.project_id == grant.resource_id : task.id == grant.resource_id;
    if (looked_at && recurs(task)) return true;
  }
  return false;
}

// The advance request with the new key sealed to every member who stays, and
// who they are for the question and the result: every refusal of an advance
// comes out of here, before anything is written. The pins of members seen for
// the first time wait in `trust` until the advance goes ahead.
struct PlannedAdvance {
  endpoints::AdvanceEpochRequest body;
  std::vector<KeyRecipient> recipients;
  SecretBytes new_key;
  // An organization project's door to the new epoch, staged right before
  // the advance.
  std::optional<StagedOrgDoor> org_door;
  // Live grants that name a member the advance leaves out: sealed nothing.
  std::vector<WithheldGrant> withheld = {};
};

Result<PlannedAdvance> plan_advance(session::Session& session, trust::TrustState& trust, ByteView dek,
                                    const ResourceKeyring& ring, std::span<const records::ShareGrant> grants,
                                    std::string_view skipped_grant_id, std::string_view resource_id,
                                    std::string_view resource_kind,
                                    const std::optional<ExcludedMember>& excluded,
                                    std::span<const LeftOutMember> left_out, std::uint8_t next_epoch) {
  // Every advance comes through here: a revocation's, and one a stopped
  // revocation owes (which a share makes first).
  TRY(refuse_advance_unless_org_admin(session, resource_kind, resource_id));
  // The revoked grant is left out by its id as well as by its member.
  std::vector<records::ShareGrant> others;
  for (const auto& g : grants)
    if (g.id != skipped_grant_id) others.push_back(g);
  TRY_ASSIGN(auto roster, check_live_roster(others, resource_id, resource_kind, excluded));
  // And by every other name of theirs: what names them is sealed nothing.
  TRY_ASSIGN(auto withheld, withheld_among(session, others, resource_id, resource_kind, left_out));
  std::vector<const records::ShareGrant*> live;
  for (const auto* member : roster)
    if (!is_withheld(withheld, member->id) && holder_of(left_out, *member) == nullptr) live.push_back(member);

  std::vector<LookedUpPerson> members;
  for (const auto* member : live) {
    TRY_ASSIGN(auto person, look_up_person(session, trust, *member->member_email));
    if (!person) {
      return std::unexpected(CliError::refused(fmt::format(
          "no current published sharing key for live member {}; refusing to advance a partial roster",
          *member->member_email)));
    }
    members.push_back(std::move(*person));
  }

  PlannedAdvance planned;
  TRY_ASSIGN(planned.new_key, crypto::random_key());
  planned.body.resource_kind = std::string(resource_kind);
  TRY_ASSIGN(planned.body.owner_wrapped_rk_dek, crypto::wrap_key(planned.new_key, dek));
  planned.body.key_epoch = next_epoch;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const auto& member = members[i];
    const std::string& email = *live[i]->member_email;
    TRY_ASSIGN(std::string sealed, crypto::seal_box_base64(planned.new_key, member.trusted.sealing_key));
    planned.body.remaining_members.push_back({email, std::move(sealed), std::nullopt, member.published.id});
    planned.recipients.push_back({email, member.trusted.fingerprint, member.trusted.first_seen});
  }
  TRY_ASSIGN(planned.org_door, plan_org_project_door(session, ring, resource_kind, resource_id,
                                                     planned.new_key, next_epoch, planned.body));
  planned.withheld = std::move(withheld);
  return planned;
}

// The advance, after the organization's door to the new epoch where the
// project has one.
Result<void> send_advance(session::Session& session, std::string_view resource_id,
                          const PlannedAdvance& planned, std::uint8_t epoch) {
  if (planned.org_door) TRY(stage_org_project_door(session, *planned.org_door, epoch));
  session::TokenSessionOf tokens(session);
  return endpoints::advance_resource_epoch(tokens, resource_id, planned.body);
}

records::ResourceKind kind_of(std::string_view resource_kind) {
  return resource_kind == "project" ? records::ResourceKind::Project : records::ResourceKind::Task;
}

// The ring an advance starts from. A ring that could not be read stops the
// revocation before anything is written: read as "no key", it would delete
// the grant and leave the key where it was, with nothing noted to finish it.
// One refused on trust (a key served under two epochs, an epoch this device
// advanced to missing) stops it too: advancing from a key the service chose
// would hand the new epoch's place to a key it may know.
Result<ResourceKeyring> ring_to_advance(session::Session& session, std::string_view resource_kind,
                                        std::string_view resource_id) {
  return load_resource_keyring(session, session.dek, std::nullopt, kind_of(resource_kind), resource_id);
}

// The door of a revoked task under its project's key, for its key advancing
// from the newest epoch of `ring`; none for a project, or a task the listing
// does not hold.
Result<std::optional<ProjectDoor>> door_of(session::Session& session, const records::ShareGrant& grant,
                                           std::span<const records::Task> tasks,
                                           const ResourceKeyring& ring) {
  if (grant.resource_kind != "task") return std::optional<ProjectDoor>();
  const auto task = std::ranges::find(tasks, grant.resource_id, &records::Task::id);
  if (task == tasks.end()) return std::optional<ProjectDoor>();
  return find_project_door(session, *task, ring);
}

std::optional<ProjectDoorFate> fate_of(const std::optional<ProjectDoor>& door) {
  if (!door) return std::nullopt;
  return sharing::fate_of(*door);
}

// The advance is made but the new key's wrap under the project's key did not
// go through: until it does, the project's members cannot open what is written
// on the task. The note stays, and the same revocation run again stores it.
// A wrap whose answer never came (cut, lost, timed out) may be stored, as an
// advance's may have been made.
CliError door_not_kept(std::string_view grant_id, std::string_view task_id, const ProjectDoor& door,
                       std::uint8_t epoch, const CliError& error) {
  const std::string project = project_label(door.project_id, door.project_name);
  if (error.is_unanswered_write()) {
    return CliError::refused(
        fmt::format("access was revoked (grant {} is deleted) and the key of task {} advanced to epoch {}; "
                    "its wrap under the key of project {} was sent, but its answer never came ({}): the "
                    "wrap may have been stored; revoke the same grant again to finish",
                    grant_id, task_id, epoch, project, error.display()));
  }
  return CliError::refused(fmt::format(
      "access was revoked (grant {} is deleted) and the key of task {} advanced to epoch {}, but storing "
      "its wrap under the key of project {} failed ({}): until it is stored, the project's members cannot "
      "open what is written on the task from now on; revoke the same grant again to finish",
      grant_id, task_id, epoch, project, error.display()));
}

// Once the advance is made, its key is noted as made here, so that a key
// served later for this epoch can be told from it and the epoch cannot go
// missing unseen. Noted only then: an advance that failed leaves the service
// at the old epoch, which the next attempt advances from. Failing to note it
// takes nothing back from the advance.
void remember_advance(trust::TrustState& trust, std::string_view resource_kind, std::string_view resource_id,
                      std::uint8_t epoch, const PlannedAdvance& planned) {
  if (trust::note_made_key(trust, kind_of(resource_kind), resource_id, epoch, planned.new_key))
    (void)trust.commit();
}

Result<std::uint8_t> next_epoch_of(std::uint8_t epoch) {
  if (epoch == 255)
    return std::unexpected(
        CliError::refused("this resource's key epoch is at its maximum; rotate it from the web"));
  return static_cast<std::uint8_t>(epoch + 1);
}

nlohmann::json rotated_result(std::string_view grant_id, std::string_view resource_id, std::string_view kind,
                              std::uint8_t epoch, std::span<const KeyRecipient> recipients,
                              const std::optional<ProjectDoorFate>& door) {
  nlohmann::json result = result_of(grant_id, resource_id, kind, true, rotated_note(kind));
  result["keyEpoch"] = epoch;
  result[k_key_advanced] = true;
  result["recipientKeyFingerprints"] = recipient_fingerprints(recipients);
  result["firstSeenRecipients"] = first_seen_recipients(recipients);
  if (door) result["projectDoor"] = project_door_json(*door);
  return result;
}

// The advance failed after the grant was deleted. An answer that never came
// (cut, lost, timed out) says nothing of whether the service applied it; an
// answer of failure, or a request that never went out, says it did not.
// Either way the noted advance is kept, and the same revocation run again
// finds the key where it is and finishes.
CliError advance_stopped(std::string_view grant_id, std::string_view resource_kind, std::string_view resource_id,
                         const CliError& error) {
  if (error.is_unanswered_write()) {
    return CliError::refused(fmt::format(
        "access was revoked (grant {} is deleted) and the key advance of {} {} was sent, but its answer never came "
        "({}): the key may have been advanced; revoke the same grant again to finish",
        grant_id, resource_kind, resource_id, error.display()));
  }
  return CliError::refused(fmt::format(
      "access was revoked (grant {} is deleted) but the key of {} {} was NOT advanced ({}); revoke the same grant "
      "again, or share the {} again, to advance it: until then the ex-member can read content written from now on",
      grant_id, resource_kind, resource_id, error.display(), resource_kind));
}

// The advance of a note whose grant is gone. When the key has already moved
// past the noted epoch (the advance went through but its answer was lost, or
// another device advanced it) nothing is sent. Answers the epoch reached and
// the members it was sealed to here.
struct FinishedAdvance {
  std::uint8_t epoch = 0;
  std::vector<KeyRecipient> recipients;
  std::optional<ProjectDoorFate> door;
};

// A revocation run for its preview makes every read and no write: where it
// would ask, or write first, it keeps the question here and stops.
struct PreviewOf {
  std::optional<RevocationQuestion> question;
};

Result<std::optional<FinishedAdvance>> finish_advance(session::Session& session,
                                                      const trust::PendingAdvance& note,
                                                      std::span<const records::ShareGrant> grants,
                                                      PreviewOf* preview) {
  TRY_ASSIGN(const ResourceKeyring ring, ring_to_advance(session, note.resource_kind, note.resource_id));
  const auto current = current_key(ring);
  if (!current) {
    return std::unexpected(CliError::refused(
        fmt::format("the key of {} {} cannot be advanced: no key of it is recoverable on this device",
                    note.resource_kind, note.resource_id)));
  }
  FinishedAdvance finished{current->epoch, {}, std::nullopt};
  std::optional<ProjectDoor> door;
  if (note.wrap_under_project) {
    TRY_ASSIGN(door, noted_project_door(session, *note.wrap_under_project));
  }
  finished.door = fate_of(door);
  KeyAtEpoch new_key = *current;
  trust::TrustState trust(session);
  TRY_ASSIGN(const auto left_out, revoked_members(trust, note.excluded, note.also_excluded));
  std::vector<WithheldGrant> withheld;
  if (current->epoch <= note.from_epoch) {
    TRY_ASSIGN(finished.epoch, next_epoch_of(current->epoch));
    TRY_ASSIGN(PlannedAdvance planned,
               plan_advance(session, trust, session.dek, ring, grants, note.grant_id, note.resource_id,
                            note.resource_kind, note.excluded, left_out, finished.epoch));
    if (preview) {
      preview->question = RevocationQuestion{
          true,         note.resource_kind, note.resource_id, finished.epoch, std::move(planned.recipients),
          finished.door};
      return std::optional<FinishedAdvance>();
    }
    TRY(trust.commit());  // the pins of the members it goes to
    if (auto advanced = send_advance(session, note.resource_id, planned, finished.epoch); !advanced) {
      CliError stopped =
          advance_stopped(note.grant_id, note.resource_kind, note.resource_id, advanced.error());
      if (planned.withheld.empty()) return std::unexpected(std::move(stopped));
      return std::unexpected(revocation_waits_for(note.grant_id, planned.withheld, stopped.message()));
    }
    remember_advance(trust, note.resource_kind, note.resource_id, finished.epoch, planned);
    finished.recipients = std::move(planned.recipients);
    new_key = KeyAtEpoch{std::move(planned.new_key), finished.epoch};
    withheld = std::move(planned.withheld);
  } else if (preview) {
    // Advanced already: only the note is left to drop, and the wrap it owes.
    preview->question = RevocationQuestion{false, note.resource_kind, note.resource_id, 0, {}, finished.door};
    return std::optional<FinishedAdvance>();
  }
  // Sent again even where an earlier run may have stored it: it replaces itself.
  if (door) {
    if (auto wrapped = wrap_through_door(session, note.resource_id, *door, new_key); !wrapped) {
      return std::unexpected(
          door_not_kept(note.grant_id, note.resource_id, *door, new_key.epoch, wrapped.error()));
    }
  }
  // Advanced already: a grant naming the member that stays live keeps the
  // note, and the revocation unfinished.
  if (current->epoch > note.from_epoch) {
    TRY_ASSIGN(withheld, withheld_among(session, grants, note.resource_id, note.resource_kind, left_out));
  }
  if (!withheld.empty()) {
    return std::unexpected(revocation_waits_for(
        note.grant_id, withheld,
        fmt::format("access was revoked (grant {} is deleted) and the key of {} {} is at epoch {}",
                    note.grant_id, note.resource_kind, note.resource_id, new_key.epoch)));
  }
  // A note that cannot be removed is found again and dropped then, the key
  // being past its epoch by that time.
  (void)trust::clear_pending_advance(session, session.email, note.resource_id);
  return std::optional(std::move(finished));
}

// A refusal of the advance comes before the delete, so the member being
// removed still has the grant: the message says so, and how to finish.
CliError revocation_stopped(const records::ShareGrant& grant, CliError cause) {
  if (cause.kind() != CliError::Kind::Refused) return cause;
  const std::string who = grant.member_email           ? *grant.member_email
                          : grant.member_user_id       ? "member " + *grant.member_user_id
                                                       : "the member of that grant";
  return CliError::refused(fmt::format(
      "{}; the revocation stopped before anything changed: grant {} was not deleted, so {} keeps access to {} {} "
      "until the revocation completes. Once that is resolved, revoke grant {} again to complete it",
      cause.message(), grant.id, who, grant.resource_kind, grant.resource_id, grant.id));
}

// A read that failed before the delete stops the revocation with nothing
// changed; a refusal says the grant was kept, and how to finish.
CliError stopped_before_deleting(const records::ShareGrant& grant, std::string_view what, CliError cause) {
  if (is_failed_read(cause)) return stopped_before_writing(what, std::move(cause));
  return revocation_stopped(grant, std::move(cause));
}

bool lists_grant(std::span<const records::ShareGrant> grants, std::string_view grant_id) {
  return std::any_of(grants.begin(), grants.end(),
                     [&](const records::ShareGrant& g) { return g.id == grant_id; });
}

// A revocation whose delete got no clear answer may have deleted the grant:
// a transport failure (a time-out, a cut answer) or a failure of the service.
bool delete_may_have_applied(const CliError& error) {
  return error.kind() == CliError::Kind::Http ||
         (error.kind() == CliError::Kind::Api && error.status() >= 500);
}

// A noted advance for this resource from an earlier revocation comes first:
// this one then advances from the epoch that one reached.
Result<void> finish_noted(session::Session& session, std::string_view resource_id,
                          std::span<const records::ShareGrant> grants, PreviewOf* preview) {
  TRY_ASSIGN(const auto note, trust::find_pending_advance(session, session.email, resource_id));
  // A noted grant that is still listed was never deleted: its own revocation
  // is still to be run, and nothing is owed yet.
  if (!note || lists_grant(grants, note->grant_id)) return {};
  auto finished = finish_advance(session, *note, grants, preview);
  if (!finished) {
    if (finished.error().kind() == CliError::Kind::Config)
      return std::unexpected(std::move(finished).error());
    return std::unexpected(CliError::refused(
        fmt::format("the key of {} {} still owes the advance of the revocation of grant {}, which failed "
                    "({}); nothing else was changed",
                    note->resource_kind, note->resource_id, note->grant_id, finished.error().display())));
  }
  return {};
}

Result<bool> revocation_confirmed(const ConfirmRevocation& confirm, PreviewOf* preview,
                                  RevocationQuestion question) {
  // A door an earlier revocation lost is given back only when asked for.
  if (const auto& door = question.project_door; door && door->restores && (preview || !confirm))
    return std::unexpected(lost_door_refusal(question.resource_id, question.new_epoch - 1, *door));
  if (preview) {
    preview->question = std::move(question);
    return false;
  }
  if (!confirm) return true;
  return confirm(question);
}

// A revocation that advances nothing: asked, then the grant deleted.
Result<std::optional<OpOutcome>> delete_only(session::Session& session, const ConfirmRevocation& confirm,
                                             PreviewOf* preview, const records::ShareGrant& grant,
                                             std::string_view grant_id, nlohmann::json result) {
  TRY_ASSIGN(const bool go_on,
             revocation_confirmed(
                 confirm, preview,
                 RevocationQuestion{false, grant.resource_kind, grant.resource_id, 0, {}, std::nullopt}));
  if (!go_on) return std::optional<OpOutcome>();
  session::TokenSessionOf tokens(session);
  TRY(endpoints::delete_share_grant(tokens, grant_id));
  return std::optional(OpOutcome::applied(std::move(result)));
}

// The advance a stopped revocation of this resource owes, when `grant` names
// the member it leaves out (their address under another id, or their key):
// that advance waits for this grant to go. None otherwise.
Result<std::optional<trust::PendingAdvance>> owed_advance_waiting_for(
    session::Session& session, const records::ShareGrant& grant,
    std::span<const records::ShareGrant> grants) {
  TRY_ASSIGN(auto note, trust::find_pending_advance(session, session.email, grant.resource_id));
  if (!note || lists_grant(grants, note->grant_id)) return std::optional<trust::PendingAdvance>();
  trust::TrustState trust(session);
  TRY_ASSIGN(const auto left_out, revoked_members(trust, note->excluded, note->also_excluded));
  TRY_ASSIGN(const auto withheld,
             withheld_among(session, std::span(&grant, 1), grant.resource_id, grant.resource_kind, left_out));
  if (withheld.empty()) return std::optional<trust::PendingAdvance>();
  return note;
}

// The grant is deleted alone, its member added to those the owed advance
// leaves out: that advance is the stopped revocation's to make, and the same
// revocation run again makes it now that the grant is gone.
Result<std::optional<OpOutcome>> revoke_awaited_grant(session::Session& session,
                                                      const ConfirmRevocation& confirm, PreviewOf* preview,
                                                      const records::ShareGrant& grant,
                                                      trust::PendingAdvance owed) {
  TRY_ASSIGN(const bool go_on,
             revocation_confirmed(
                 confirm, preview,
                 RevocationQuestion{false, grant.resource_kind, grant.resource_id, 0, {}, std::nullopt}));
  if (!go_on) return std::optional<OpOutcome>();
  owed.also_excluded.push_back({grant.member_type, grant.member_user_id.value_or(""), grant.member_email});
  TRY(trust::note_pending_advance(session, owed));
  session::TokenSessionOf tokens(session);
  if (auto deleted = endpoints::delete_share_grant(tokens, grant.id);
      !deleted && !deleted.error().is_api_status(404))
    return std::unexpected(std::move(deleted).error());
  const std::string waits = fmt::format(
      "the advance the revocation of grant {} owes leaves this member out too and waited for this grant "
      "to go; `korvella share revoke {}` finishes it",
      owed.grant_id, owed.grant_id);
  return std::optional(OpOutcome::applied(
      not_advanced(result_of(grant, grant.id, false, fmt::format("revoked; {}", waits)), waits)));
}

}  // namespace

Result<std::vector<const records::ShareGrant*>> check_live_roster(std::span<const records::ShareGrant> grants,
                                                                  std::string_view resource_id,
                                                                  std::string_view resource_kind,
                                                                  const std::optional<ExcludedMember>& excluded) {
  std::vector<const records::ShareGrant*> live;
  for (const auto& grant : grants) {
    if (grant.resource_id != resource_id || grant.direction != "outgoing" || grant.resource_kind != resource_kind)
      continue;
    if (grant.status != "accepted" && grant.status != "pending") continue;
    if (excluded && grant.member_type == excluded->member_type && grant.member_user_id &&
        *grant.member_user_id == excluded->member_user_id)
      continue;
    live.push_back(&grant);
  }
  for (const auto* grant : live) {
    if (grant->member_type != "user") {
      return std::unexpected(CliError::refused(fmt::format(
          "live grant {} is not a human recipient; refusing to advance a partial roster", grant->id)));
    }
  }
  for (const auto* grant : live) {
    if (!grant->member_email) {
      return std::unexpected(CliError::refused(
          fmt::format("live human grant {} has no email; refusing to advance a partial roster", grant->id)));
    }
  }
  return live;
}

Result<void> finish_pending_advance(session::Session& session, std::string_view resource_id) {
  TRY_ASSIGN(const auto note, trust::find_pending_advance(session, session.email, resource_id));
  if (!note) return {};
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto list, endpoints::list_share_grants(tokens));
  return finish_noted(session, resource_id, list.grants, nullptr);
}

namespace {

Result<std::optional<OpOutcome>> revoke(session::Session& session, std::string_view grant_id,
                                        const ConfirmRevocation& confirm, PreviewOf* preview) {
  // Every read comes before the first write; one that fails stops the
  // revocation there, with nothing changed.
  const std::string what = fmt::format("the revocation of grant {}", grant_id);
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto list, before_writing(endpoints::list_share_grants(tokens), what));
  const records::ShareGrant* found = nullptr;
  for (const auto& grant : list.grants) {
    if (grant.id == grant_id) {
      found = &grant;
      break;
    }
  }
  if (found == nullptr) {
    // The grant may be gone because an earlier run deleted it and stopped
    // before the key advanced: the note says what is left to do.
    TRY_ASSIGN(const auto note, trust::find_pending_advance_of_grant(session, session.email, grant_id));
    if (note) {
      TRY_ASSIGN(const auto finished, finish_advance(session, *note, list.grants, preview));
      if (!finished) return std::optional<OpOutcome>();
      return std::optional(
          OpOutcome::applied(rotated_result(grant_id, note->resource_id, note->resource_kind, finished->epoch,
                                            finished->recipients, finished->door)));
    }
    return std::unexpected(CliError::refused(fmt::format("no grant {} you can see", grant_id)));
  }
  const records::ShareGrant& grant = *found;

  if (grant.resource_kind == "calendar" || grant.direction != "outgoing") {
    return delete_only(session, confirm, preview, grant, grant_id,
                       result_of(grant, grant_id, false,
                                 grant.resource_kind == "calendar" ? k_free_busy_note : k_left_note));
  }

  TRY_ASSIGN(const auto tasks, before_writing(tasks_to_look_at(session, grant), what));
  if (has_recurring_content(grant, tasks)) {
    return delete_only(session, confirm, preview, grant, grant_id,
                       not_advanced(result_of(grant, grant_id, false, k_recurring_note),
                                    "the resource has recurring content"));
  }

  // The advance is noted before the delete; without a folder to note it in,
  // nothing is revoked.
  TRY(trust::require_trust_folder(session, "the key advance a revocation owes"));
  TRY_ASSIGN(const auto blocked, before_writing(owed_advance_waiting_for(session, grant, list.grants), what));
  if (blocked) return revoke_awaited_grant(session, confirm, preview, grant, *blocked);
  TRY(before_writing(finish_noted(session, grant.resource_id, list.grants, preview), what));
  // In a preview the owed advance is the next key: its question stands.
  if (preview && preview->question) return std::optional<OpOutcome>();
  TRY_ASSIGN(const ResourceKeyring ring,
             before_writing(ring_to_advance(session, grant.resource_kind, grant.resource_id), what));
  const auto current = current_key(ring);
  if (!current) {
    auto result = result_of(grant, grant_id, false, k_nothing_note);
    result["keyEpoch"] = nullptr;
    return delete_only(
        session, confirm, preview, grant, grant_id,
        not_advanced(std::move(result), "no key of the resource is recoverable on this device"));
  }
  TRY_ASSIGN(const std::uint8_t next_epoch, next_epoch_of(current->epoch));

  std::optional<ExcludedMember> excluded;
  if (grant.member_user_id)
    excluded = ExcludedMember{grant.member_type, *grant.member_user_id, grant.member_email};
  trust::TrustState trust(session);
  auto left_out = revoked_members(trust, excluded);
  if (!left_out) return std::unexpected(stopped_before_deleting(grant, what, std::move(left_out).error()));
  auto planned = plan_advance(session, trust, session.dek, ring, list.grants, grant.id, grant.resource_id,
                              grant.resource_kind, excluded, *left_out, next_epoch);
  if (!planned) return std::unexpected(stopped_before_deleting(grant, what, std::move(planned).error()));
  auto found_door = door_of(session, grant, tasks, ring);
  if (!found_door)
    return std::unexpected(stopped_before_deleting(grant, what, std::move(found_door).error()));
  const std::optional<ProjectDoor>& door = *found_door;
  auto go_on = revocation_confirmed(confirm, preview,
                                    RevocationQuestion{true, grant.resource_kind, grant.resource_id,
                                                       next_epoch, planned->recipients, fate_of(door)});
  if (!go_on) return std::unexpected(revocation_stopped(grant, std::move(go_on).error()));
  if (!*go_on) return std::optional<OpOutcome>();

  // A door this account cannot wrap under is lost, as the question said; one
  // lost earlier comes back first, as the answer asked.
  std::optional<std::string> owed_wrap;
  if (door && door->project_key) owed_wrap = door->project_id;
  if (owed_wrap && door->lost_earlier) TRY(give_back_door(session, grant.resource_id, *door, ring));
  TRY(trust.commit());  // the pins of the members the new key goes to
  TRY(trust::note_pending_advance(session, {session.email, std::string(grant_id), grant.resource_id,
                                            grant.resource_kind, current->epoch, excluded, owed_wrap}));
  // A 404 means the grant is gone already (an earlier attempt whose answer
  // was lost deleted it): the advance is owed all the same.
  if (auto deleted = endpoints::delete_share_grant(tokens, grant_id);
      !deleted && !deleted.error().is_api_status(404)) {
    if (delete_may_have_applied(deleted.error())) {
      return std::unexpected(CliError::refused(
          fmt::format("the revocation of grant {} got no clear answer ({}): the grant may already be deleted "
                      "while the key of {} {} is not advanced yet; revoke the same grant again to finish (the "
                      "advance is noted on this device)",
                      grant_id, deleted.error().display(), grant.resource_kind, grant.resource_id)));
    }
    TRY(trust::clear_pending_advance(session, session.email, grant.resource_id));
    return std::unexpected(std::move(deleted).error());
  }
  if (auto advanced = send_advance(session, grant.resource_id, *planned, next_epoch); !advanced) {
    CliError stopped = advance_stopped(grant_id, grant.resource_kind, grant.resource_id, advanced.error());
    if (planned->withheld.empty()) return std::unexpected(std::move(stopped));
    return std::unexpected(revocation_waits_for(grant_id, planned->withheld, stopped.message()));
  }
  remember_advance(trust, grant.resource_kind, grant.resource_id, next_epoch, *planned);
  if (owed_wrap) {
    if (auto wrapped = wrap_through_door(session, grant.resource_id, *door, {planned->new_key, next_epoch});
        !wrapped) {
      return std::unexpected(door_not_kept(grant_id, grant.resource_id, *door, next_epoch, wrapped.error()));
    }
  }
  // A grant naming the member stays live: the note stays, so that the same
  // revocation, once it is gone, finds the advance made and finishes.
  if (!planned->withheld.empty()) {
    return std::unexpected(revocation_waits_for(
        grant_id, planned->withheld,
        fmt::format("access was revoked (grant {} is deleted) and the key of {} {} advanced to epoch {}",
                    grant_id, grant.resource_kind, grant.resource_id, next_epoch)));
  }
  // The advance is made: a note that cannot be removed now is found and
  // dropped by the next share, which sees the key already past its epoch.
  (void)trust::clear_pending_advance(session, session.email, grant.resource_id);
  return std::optional(OpOutcome::applied(rotated_result(grant_id, grant.resource_id, grant.resource_kind,
                                                         next_epoch, planned->recipients, fate_of(door))));
}

}  // namespace

Result<std::optional<OpOutcome>> revoke_grant(session::Session& session, std::string_view grant_id,
                                              const ConfirmRevocation& confirm) {
  return revoke(session, grant_id, confirm, nullptr);
}

Result<RevocationQuestion> preview_revocation(session::Session& session, std::string_view grant_id) {
  PreviewOf preview;
  TRY(revoke(session, grant_id, {}, &preview));
  // Every way through a preview either fails or stops at its question.
  return std::move(preview.question).value_or(RevocationQuestion{});
}

nlohmann::json revocation_preview(std::string_view grant_id, std::string_view note,
                                  const RevocationQuestion& question) {
  nlohmann::json preview = {{"grantId", grant_id},
                            {"note", note},
                            {"keyAdvances", question.advances},
                            {"resourceId", question.resource_id},
                            {"resourceKind", question.resource_kind}};
  if (question.project_door) preview["projectDoor"] = project_door_json(*question.project_door);
  if (!question.advances) return preview;
  preview["keyEpoch"] = question.new_epoch;
  preview["recipientKeyFingerprints"] = recipient_fingerprints(question.recipients);
  preview["firstSeenRecipients"] = first_seen_recipients(question.recipients);
  return preview;
}

}  // namespace korvella::core::sharing
