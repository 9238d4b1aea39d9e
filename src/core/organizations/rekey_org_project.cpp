#include "core/organizations/rekey_org_project.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.hpp"
#include "core/sharing/key_doors.hpp"
#include "core/sharing/keyrings.hpp"
#include "core/sharing/label_projections.hpp"
#include "core/sharing/resource_key_recovery.hpp"
#include "core/trust/key_trust.hpp"
#include "core/trust/person_trust.hpp"
#include "crypto/base64.hpp"
#include "crypto/org_keys.hpp"
#include "crypto/random.hpp"
#include "crypto/sealed_box.hpp"
#include "crypto/wrapped_key.hpp"
#include "endpoints/labels.hpp"
#include "endpoints/organizations.hpp"
#include "endpoints/sharing.hpp"
#include "records/org_content.hpp"
#include "session/token_session.hpp"

namespace korvella::core::org_offboarding {
namespace {

constexpr std::size_t k_key_bytes = 32;

Result<std::vector<endpoints::RemainingMemberKey>> seal_to_members(session::Session& session,
                                                                   trust::TrustState& trust, ByteView key,
                                                                   std::span<const std::string> emails,
                                                                   std::vector<sharing::KeyRecipient>& sealed_to) {
  std::vector<endpoints::RemainingMemberKey> members;
  session::TokenSessionOf tokens(session);
  for (const auto& email : emails) {
    const std::string trimmed(trim_white_space(email));
    if (trimmed.empty()) {
      return std::unexpected(
          CliError::refused("a remaining org member has no email; refusing a partial epoch advance"));
    }
    TRY_ASSIGN(const auto published, endpoints::lookup_sharing_key(tokens, trimmed));
    if (!published) {
      return std::unexpected(CliError::refused(fmt::format(
          "no current published sharing key for remaining org member {}; refusing a partial epoch advance",
          trimmed)));
    }
    if (const auto public_key = crypto::decode_base64(published->x25519_public_key); !public_key) {
      return std::unexpected(
          CliError::config(fmt::format("member X25519 public key base64: {}", public_key.error().message())));
    }
    // The new key goes only to a key this machine pinned for the member (or
    // pins now, on first sight).
    TRY_ASSIGN(const trust::TrustedPerson person,
               trust::check_person(trust, trimmed, *published, "member X25519 public key"));
    TRY_ASSIGN(std::string sealed, crypto::seal_box_base64(key, person.sealing_key));
    sealed_to.push_back({.email = trimmed, .fingerprint = person.fingerprint, .first_seen = person.first_seen});
    members.push_back({.member_email = trimmed,
                       .sealed_rk = std::move(sealed),
                       .member_agent_id = std::nullopt,
                       .member_public_key_id = published->id});
  }
  return members;
}

// The public half of the first organization key the session holds; nothing
// when it holds none of the right length.
std::optional<std::array<std::uint8_t, 32>> first_org_public_key(const session::Session& session) {
  if (session.org_keys.empty() || session.org_keys.front().size() != k_key_bytes) return std::nullopt;
  return crypto::x25519_public_key(std::span<const std::uint8_t, 32>(session.org_keys.front().data(), 32));
}

// Every epoch of the ring sealed again to the organization's public key.
Result<void> regate(session::Session& session, std::string_view project_id, const crypto::ResourceKeyring& keyring,
                    const std::array<std::uint8_t, 32>& org_public_key) {
  endpoints::PutOrgResourceKeysRequest gate;
  for (const auto& [epoch, key] : keyring) {
    TRY_ASSIGN(std::string sealed, crypto::seal_rk_to_org(key, org_public_key));
    gate.items.push_back({epoch, std::move(sealed)});
  }
  session::TokenSessionOf tokens(session);
  return endpoints::put_org_resource_keys(tokens, project_id, gate);
}

// Whether a refused advance moved the project all the same: the owner copies
// the service now lists hold `key`, the one minted for `epoch`. A service may
// store part of an advance (the owner's copy, the members before the one it
// refuses) and still answer that it refused. Unread, the answer stands.
bool advanced_anyway(session::Session& session, ByteView dek, std::string_view project_id, std::int32_t epoch,
                     ByteView key) {
  session::TokenSessionOf tokens(session);
  const auto owned = endpoints::list_resource_key_epochs(tokens, project_id, "Project");
  if (!owned) return false;
  for (const auto& record : owned->epochs) {
    if (record.key_epoch != epoch) continue;
    const auto opened = sharing::open_owner_key(record.wrapped_rk_dek, dek);
    if (opened && equal_in_constant_time(*opened, key)) return true;
  }
  return false;
}

// Only a project's owner advances its key. A project another member owns
// still opens here through the organization's door, so its ring is no sign;
// the owner's own copies are: none are served to anyone else.
Result<bool> holds_owner_copies(session::Session& session, std::string_view project_id) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::ResourceKeyEpochs owned,
             endpoints::list_resource_key_epochs(tokens, project_id, "Project"));
  return !owned.epochs.empty();
}

}  // namespace

Result<ProjectRekeyOutcome> rekey_org_project(session::Session& session, ByteView dek,
                                              std::string_view org_id, std::string_view project_id,
                                              std::span<const std::string> remaining_emails,
                                              const BeforeAdvance& before_advance) {
  ProjectRekeyOutcome outcome;
  outcome.project_id = std::string(project_id);
  TRY_ASSIGN(const bool owned, holds_owner_copies(session, project_id));
  outcome.other_owner = !owned;
  if (!owned) return outcome;
  // A ring that could not be read, one refused on trust, or a trust file that
  // does not read is this project's error: advancing from a key the service
  // chose would hand the new epoch's place to a key it knows.
  TRY_ASSIGN(crypto::ResourceKeyring keyring,
             sharing::load_resource_keyring(session, dek, std::nullopt, records::ResourceKind::Project, project_id));
  if (keyring.empty()) return outcome;
  const std::uint8_t current_epoch = keyring.rbegin()->first;
  const std::int32_t new_epoch = current_epoch + 1;
  outcome.from_epoch = current_epoch;

  TRY_ASSIGN(SecretBytes new_key, crypto::random_key());
  TRY_ASSIGN(std::string owner_copy, crypto::wrap_key(new_key, dek));
  trust::TrustState trust(session);
  std::vector<sharing::KeyRecipient> sealed_to_keys;
  TRY_ASSIGN(auto members, seal_to_members(session, trust, new_key, remaining_emails, sealed_to_keys));

  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto labels, endpoints::list_project_labels(tokens, project_id));
  TRY_ASSIGN(auto projections, sharing::reseal_label_projections(labels, keyring, org_id, project_id,
                                                                 current_epoch, new_key, new_epoch));

  if (session.org_keys.empty()) {
    return std::unexpected(CliError::refused("the organization key is required to rotate this project"));
  }
  const auto org_public = first_org_public_key(session);
  if (!org_public) {
    return std::unexpected(CliError::refused("the held organization key cannot stage the future project door"));
  }
  TRY_ASSIGN(std::string staged_door, crypto::seal_rk_to_org(new_key, *org_public));
  if (before_advance) {
    std::vector<std::string> sealing_to;
    for (const auto& member : members)
      if (member.member_email) sealing_to.push_back(*member.member_email);
    TRY(before_advance(new_epoch, sealing_to));
  }
  TRY(trust.commit());  // the pins of the members the new key goes to
  TRY(endpoints::put_org_resource_keys(tokens, project_id, {{{new_epoch, staged_door}}}));

  endpoints::AdvanceEpochRequest advance{.resource_kind = "project",
                                         .owner_wrapped_rk_dek = std::move(owner_copy),
                                         .key_epoch = new_epoch,
                                         .remaining_members = std::move(members),
                                         .series_blobs = {},
                                         .label_projections = std::move(projections),
                                         .org_sealed_rk = std::move(staged_door)};
  std::vector<std::string> sealed_to;
  for (const auto& member : advance.remaining_members)
    if (member.member_email) sealed_to.push_back(*member.member_email);
  outcome.epoch_advanced = new_epoch;
  outcome.resealed_to = std::move(sealed_to);
  outcome.sealed_to_keys = std::move(sealed_to_keys);
  if (auto advanced = endpoints::advance_resource_epoch(tokens, project_id, advance); !advanced) {
    if (advanced.error().is_unanswered_write()) {
      outcome.advance_unanswered = true;
      outcome.error = advanced.error().display();
      return outcome;
    }
    // An answer of failure says the project stayed where it was, unless its
    // owner copies say otherwise.
    if (!advanced_anyway(session, dek, project_id, new_epoch, new_key))
      return std::unexpected(std::move(advanced).error());
    if (trust::note_made_key(trust, records::ResourceKind::Project, project_id,
                             static_cast<std::uint8_t>(new_epoch), new_key))
      (void)trust.commit();
    outcome.refused_but_advanced = true;
    outcome.error = fmt::format(
        "the service refused the advance to epoch {} ({}) but moved the project there all the same, so a "
        "member who keeps access may lack that epoch's key; running the same command again advances the "
        "project past it",
        new_epoch, advanced.error().display());
    return outcome;
  }
  // Noted once made, as a revocation's advance is; failing to note it takes
  // nothing back from the advance.
  if (trust::note_made_key(trust, records::ResourceKind::Project, project_id,
                           static_cast<std::uint8_t>(new_epoch), new_key))
    (void)trust.commit();
  outcome.rekeyed = true;

  // Re-gate: every epoch, the new one included, sealed to the key the session
  // now prefers, so the organization keeps reading the project's history.
  sharing::insert_key(keyring, static_cast<std::uint8_t>(new_epoch), std::move(new_key));
  const auto gate_key = first_org_public_key(session);
  if (!gate_key) return outcome;
  if (auto gated = regate(session, project_id, keyring, *gate_key); !gated) {
    outcome.error = gated.error().display();
    return outcome;
  }
  outcome.gate_resealed = true;
  return outcome;
}

}  // namespace korvella::core::org_offboarding
