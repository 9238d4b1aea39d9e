#include "core/organizations/rotate_org_key.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "core/organizations/late_grants.hpp"
#include "core/organizations/live_roster_rekey.hpp"
#include "core/organizations/org_admin_grant.hpp"
#include "core/organizations/org_key.hpp"
#include "core/organizations/org_members.hpp"
#include "core/organizations/org_names.hpp"
#include "core/organizations/org_projects.hpp"
#include "core/organizations/org_recovery_phrase.hpp"
#include "core/organizations/org_rekey_roster.hpp"
#include "core/organizations/project_rekey_rows.hpp"
#include "core/organizations/rotation_leftovers.hpp"
#include "core/sharing/sharing_secret.hpp"
#include "core/trust/org_key_advances.hpp"
#include "core/trust/peer_pins.hpp"
#include "core/trust/trust_files.hpp"
#include "crypto/org_keys.hpp"
#include "crypto/sealed_box.hpp"
#include "endpoints/organizations.hpp"
#include "records/org_content.hpp"
#include "session/token_session.hpp"

namespace korvella::core::organizations {
namespace {

bool active_admin(const records::OrganizationMember& member) {
  return ascii_lowercase(member.role) == "admin" && ascii_lowercase(member.status) == "active";
}

bool has_published_key(const records::OrganizationMember& member) {
  return member.x25519_public_key && member.x25519_public_key_id;
}

// The catalogue sealed again under the new content key; a label that does
// not open under the current key refuses the rotation rather than strand it.
Result<std::vector<endpoints::ResealedLabel>> reseal_catalogue(session::Session& session,
                                                               const records::Organization& org,
                                                               ByteView old_content_key, std::uint8_t old_epoch,
                                                               ByteView new_content_key, std::uint8_t new_epoch) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto labels, endpoints::list_org_labels(tokens, org.id));
  std::vector<endpoints::ResealedLabel> resealed;
  for (const auto& label : labels) {
    if (!label.encrypted_content) continue;
    auto content = records::open_org_label(*label.encrypted_content, old_content_key, org.id, label.id, old_epoch);
    if (!content) {
      return std::unexpected(CliError::refused(fmt::format(
          "organization label {} cannot be opened with the current key; refusing to rotate and strand it",
          label.id)));
    }
    TRY_ASSIGN(std::string sealed, records::seal_org_label(*content, new_content_key, org.id, label.id, new_epoch));
    resealed.push_back({label.id, std::move(sealed)});
  }
  return resealed;
}

// This account's own sealing key, as its admin entry lists it when the
// service is honest.
Result<Bytes> own_sealing_key(const session::Session& session) {
  TRY_ASSIGN(const auto secret, sharing::session_sharing_secret(session));
  if (!secret || secret->size() != 32) return Bytes{};
  const auto key = crypto::x25519_public_key(std::span<const std::uint8_t, 32>(secret->data(), 32));
  return Bytes(key.begin(), key.end());
}

// The members removed while the rotation ran, by every name this machine
// knows them by: left out of every project's re-key, whichever grant names
// them. The pins were read for the roster already; should they not read now,
// their id and address still leave them out.
std::vector<sharing::LeftOutMember> removed_meanwhile(trust::TrustState& trust, const OrgRekeyRoster& planned,
                                                      std::span<const std::string> removed) {
  std::vector<sharing::LeftOutMember> members;
  for (const auto& email : removed) {
    for (std::size_t i = 0; i < planned.recipients.size() && i < planned.recipient_accounts.size(); ++i) {
      if (planned.recipients[i].email != email) continue;
      const std::string addresses[] = {email};
      auto member = sharing::left_out_member(trust, "user", planned.recipient_accounts[i], addresses);
      members.push_back(
          member ? std::move(*member)
                 : sharing::LeftOutMember{
                       "user", planned.recipient_accounts[i], {trust::pinned_email_of(email)}, {}});
    }
  }
  return members;
}

std::vector<sharing::KeyRecipient> with_roster(std::span<const sharing::KeyRecipient> admins,
                                               const OrgRekeyRoster& roster) {
  std::vector<sharing::KeyRecipient> recipients(admins.begin(), admins.end());
  recipients.insert(recipients.end(), roster.recipients.begin(), roster.recipients.end());
  return recipients;
}

}  // namespace

Result<std::optional<KeyRotation>> rotate_org_key(session::Session& session, ByteView dek,
                                                  std::string_view org_id, bool apply,
                                                  const NewKeyAccepted& on_new_key,
                                                  const ConfirmRotation& confirm) {
  TRY_ASSIGN(const OrgWithKey found, org_for_session(session, org_id));
  TRY_ASSIGN(const auto members, list_org_members(session, org_id));
  std::vector<const records::OrganizationMember*> admins;
  std::size_t without_key = 0;
  for (const auto& member : members) {
    if (!active_admin(member)) continue;
    admins.push_back(&member);
    if (!has_published_key(member)) ++without_key;
  }
  TRY_ASSIGN(const auto projects, org_projects(session, org_id));
  const std::int32_t current_epoch = found.org.current_org_key_epoch;
  const std::int64_t next = static_cast<std::int64_t>(current_epoch) + 1;
  if (next > 255) {
    return std::unexpected(CliError::refused(
        fmt::format("organization key epoch {} is outside the supported 0..255 range", next)));
  }
  const auto new_epoch = static_cast<std::int32_t>(next);
  if (!apply) {
    return KeyRotation{{},
                       OpOutcome::dry_run("rotate_org_key", {{"orgId", org_id},
                                                             {"currentEpoch", current_epoch},
                                                             {"newEpoch", new_epoch},
                                                             {"adminsResealed", admins.size()},
                                                             {"adminsWithoutPublishedKey", without_key},
                                                             {"projectsToRegate", projects.size()},
                                                             {"note", k_rotation_preview_note}}),
                       std::nullopt,
                       std::nullopt};
  }
  // The rotation advances every project's key: it needs the folder where the
  // keys it makes and the people it seals to are kept.
  TRY(trust::require_trust_folder(session, "the key epochs it advances"));
  for (const auto* admin : admins) {
    if (!has_published_key(*admin)) {
      return std::unexpected(CliError::refused(fmt::format(
          "admin {} has published no sharing key; rotating now would lock them out of the organization — remove "
          "or demote them first, or have them open Korvella once",
          admin->member_user_id)));
    }
  }

  // Who receives the new keys, asked before anything is made or sent: the
  // admins (the organization key) and, project by project, every live grant
  // of the project (its new key), whether or not its holder is in the
  // organization: a removal deletes the removed member's grants itself.
  trust::TrustState trust(session);
  TRY_ASSIGN(const Bytes own_key, own_sealing_key(session));
  TRY_ASSIGN(std::vector<sharing::KeyRecipient> admin_part, admin_recipients(trust, admins, own_key));
  TRY_ASSIGN(OrgRekeyRoster roster, plan_org_rekeys(session, trust, projects, {}, members));
  name_admins_by_address(admin_part, roster);
  std::vector<sharing::KeyRecipient> recipients = with_roster(admin_part, roster);
  const auto name = open_org_name_with_key(found.org, found.key.private_key);
  if (confirm) {
    TRY_ASSIGN(const bool go_on,
               confirm({name ? std::optional(name->view()) : std::nullopt, std::span(recipients)}));
    if (!go_on) return std::optional<KeyRotation>();
  }
  // The project keys it makes are noted once the service took them: whether
  // the ledger can be written is found out now, before the first request.
  TRY(trust.commit_with_ledger_written());

  TRY_ASSIGN(const crypto::OrgKeyPair pair, crypto::generate_org_keypair());
  endpoints::RotateOrganizationKeyRequest body;
  body.new_key_epoch = new_epoch;
  for (const auto* admin : admins) {
    TRY_ASSIGN(auto grant, seal_admin_org_key_grant(pair.private_key, new_epoch, admin->member_user_id,
                                                    *admin->x25519_public_key_id, *admin->x25519_public_key));
    body.new_grants.push_back(std::move(grant));
  }
  TRY_ASSIGN(RecoveryPhrase recovery, derive_recovery_phrase(pair.private_key));
  body.new_grants.push_back({.kind = std::string(records::k_recovery_wrap_grant),
                             .grantee_user_id = std::nullopt,
                             .sealed_blob = std::move(recovery.wrap_blob),
                             .key_epoch = new_epoch,
                             .member_public_key_id = std::nullopt});
  TRY_ASSIGN(const SecretBytes new_content_key, crypto::derive_org_content_key(pair.private_key));
  TRY_ASSIGN(const std::uint8_t new_byte, check_org_key_epoch(new_epoch));
  if (name) {
    TRY_ASSIGN(body.re_sealed_name, records::seal_org_name(name->view(), new_content_key, found.org.id, new_byte));
  }
  TRY_ASSIGN(const SecretBytes old_content_key, crypto::derive_org_content_key(found.key.private_key));
  TRY_ASSIGN(const std::uint8_t old_byte, check_org_key_epoch(current_epoch));
  TRY_ASSIGN(body.re_sealed_labels,
             reseal_catalogue(session, found.org, old_content_key, old_byte, new_content_key, new_byte));

  session::TokenSessionOf tokens(session);
  TRY(endpoints::rotate_org_key(tokens, org_id, body));
  // From here the new key is the organization's: the doors and gates of the
  // project re-keys below are sealed to it.
  prefer_org_key(session, pair.private_key);
  if (on_new_key) on_new_key(recovery.phrase.view());

  // The members once more before the first advance: someone removed since the
  // roster was read (by another admin, or on another machine) is no longer
  // one to seal to, though the grants the roster came from may still be live.
  // Unread, no project is advanced on a roster that may be stale.
  auto members_now = list_org_members(session, org_id);
  std::vector<std::string> left_out;
  std::vector<sharing::LeftOutMember> left_out_members;
  if (members_now) {
    const OrgRekeyRoster planned = roster;
    left_out = leave_out_removed_members(roster, members, *members_now);
    recipients = with_roster(admin_part, roster);
    left_out_members = removed_meanwhile(trust, planned, left_out);
  }
  const trust::OrgOperation operation{session.email, std::string(org_id), std::nullopt};
  ProjectRekeySweep sweep;
  for (std::size_t i = 0; i < roster.project_ids.size(); ++i) {
    const std::string& project_id = roster.project_ids[i];
    sweep.add(
        project_id,
        [&]() -> Result<org_offboarding::ProjectRekeyOutcome> {
          if (!members_now) {
            return std::unexpected(CliError::refused(fmt::format(
                "the organization's members could not be read again before the first advance ({}), so nothing "
                "was sealed for this project",
                members_now.error().display())));
          }
          TRY_ASSIGN(const auto& emails, roster.emails[i]);
          const RekeyPlan plan{.planned = emails,
                               .left_out = left_out_members,
                               .left_out_emails = left_out,
                               .withheld = roster.withheld[i],
                               .asked = roster.recipients,
                               .operation = &operation};
          return rekey_for_live_grants(session, dek, org_id, project_id, plan);
        },
        RowStyle::rotation);
  }

  nlohmann::json result = {{"orgId", org_id},
                           {"keyEpoch", new_epoch},
                           {"adminsResealed", admins.size()},
                           {"projects", sweep.rows()},
                           {"finalized", false},
                           {"note", k_rotation_kept_note},
                           {"recipientKeyFingerprints", sharing::recipient_fingerprints(recipients)},
                           {"recipientNames", sharing::recipient_names(recipients)},
                           {"firstSeenRecipients", sharing::first_seen_recipients(recipients)},
                           {"nonMemberRecipients", sharing::outside_org_recipients(recipients)}};
  if (!left_out.empty()) result["leftOutRecipients"] = left_out;
  std::optional<CliError> finalize_error;
  if (sweep.all_done()) {
    if (auto finalized = endpoints::finalize_org_key_rotation(tokens, org_id)) {
      result["finalized"] = true;
      result["note"] = k_rotation_finalized_note;
    } else {
      result["note"] = k_rotation_finalize_failed_note;
      result["finalizeError"] = finalized.error().display();
      finalize_error = finalized.error();
    }
  }
  // The members once more, now that the keys are out (and the old key purged,
  // where every project was re-keyed): a removal that landed after the read
  // above, up to the finalize, did not stop the re-keys, and whoever it took
  // and still holds something of the rotation's is named with what finishes
  // it.
  std::optional<CliError> removed_error;
  auto removed = recipients_removed_meanwhile(session, org_id, roster, members, admins, result["projects"]);
  if (removed) {
    if (!removed->empty()) result["removedRecipients"] = removed_recipients_view(*removed);
    removed_error = removed_recipients_refusal(org_id, *removed);
  } else {
    removed_error = members_unread_at_the_end(org_id, removed.error());
    result["removedRecipientsError"] = removed.error().display();
  }
  // Nothing is left to name or finish: the next rotation is one of its own.
  if (result["finalized"] == true && !finalize_error && !removed_error &&
      !late_grants_text(result["projects"]) && !withheld_grants_text(result["projects"]))
    (void)trust::clear_sent_org_advances(session, operation);
  return std::optional(KeyRotation{std::move(recovery.phrase), OpOutcome::applied(std::move(result)),
                                   std::move(finalize_error), std::move(removed_error)});
}

}  // namespace korvella::core::organizations
