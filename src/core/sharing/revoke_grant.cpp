#include "core/sharing/revoke_grant.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "core/sharing/advanced_epochs.hpp"
#include "core/sharing/grant_recipient.hpp"
#include "core/sharing/peer_key_pins.hpp"
#include "core/sharing/resource_key_recovery.hpp"
#include "core/sharing/task_subtree.hpp"
#include "crypto/key_fingerprint.hpp"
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

nlohmann::json result_of(const records::ShareGrant& grant, std::string_view grant_id, bool rotated,
                         std::string_view note) {
  return {{"id", grant_id},
          {"note", note},
          {"resourceId", grant.resource_id},
          {"resourceKind", grant.resource_kind},
          {"revoked", true},
          {"rotated", rotated}};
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

Result<bool> has_recurring_content(session::Session& session, const records::ShareGrant& grant) {
  if (grant.resource_kind != "project" && grant.resource_kind != "task") return false;
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto tasks,
             endpoints::list_all_tasks(tokens, [](const records::Task&, const records::Task&) { return false; }));
  for (const auto& task : tasks) {
    if (task.parent_task_id) continue;
    const bool looked_at =
        grant.resource_kind == "project" ? task.project_id == grant.resource_id : task.id == grant.resource_id;
    if (looked_at && recurs(task)) return true;
  }
  return false;
}

struct RemainingMember {
  std::string email;
  Bytes key;
  std::string public_key_id;
};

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

Result<OpOutcome> revoke_grant(session::Session& session, std::string_view grant_id) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto list, endpoints::list_share_grants(tokens));
  const records::ShareGrant* found = nullptr;
  for (const auto& grant : list.grants) {
    if (grant.id == grant_id) {
      found = &grant;
      break;
    }
  }
  if (found == nullptr)
    return std::unexpected(CliError::refused(fmt::format("no grant {} you can see", grant_id)));
  const records::ShareGrant& grant = *found;

  if (grant.resource_kind == "calendar" || grant.direction != "outgoing") {
    TRY(endpoints::delete_share_grant(tokens, grant_id));
    return OpOutcome::applied(
        result_of(grant, grant_id, false, grant.resource_kind == "calendar" ? k_free_busy_note : k_left_note));
  }

  TRY_ASSIGN(const bool recurring, has_recurring_content(session, grant));
  if (recurring) {
    TRY(endpoints::delete_share_grant(tokens, grant_id));
    return OpOutcome::applied(not_advanced(result_of(grant, grant_id, false, k_recurring_note),
                                           "the resource has recurring content"));
  }

  const auto kind =
      grant.resource_kind == "project" ? records::ResourceKind::Project : records::ResourceKind::Task;
  // A ring that cannot be loaded counts as none, but one refused on trust (a
  // key served under two epochs, an epoch this device advanced to missing)
  // stops the revocation before the grant is deleted: advancing from a key the
  // service chose would hand the new epoch's place to a key it may know.
  auto loaded = load_resource_keyring(session, session.dek, std::nullopt, kind, grant.resource_id);
  if (!loaded && loaded.error().kind() == CliError::Kind::Refused) return std::unexpected(std::move(loaded).error());
  const ResourceKeyring ring = loaded ? std::move(*loaded) : ResourceKeyring{};
  const auto current = current_key(ring);
  if (!current) {
    TRY(endpoints::delete_share_grant(tokens, grant_id));
    auto result = result_of(grant, grant_id, false, k_nothing_note);
    result["keyEpoch"] = nullptr;
    return OpOutcome::applied(not_advanced(std::move(result), "no key of the resource is recoverable on this device"));
  }
  if (current->epoch == 255)
    return std::unexpected(CliError::refused("this resource's key epoch is at its maximum; rotate it from the web"));
  const std::uint8_t next_epoch = current->epoch + 1;

  // The roster is taken from the listing that still holds the revoked grant,
  // so that grant is left out by its id as well as by its member.
  std::vector<records::ShareGrant> others;
  for (const auto& g : list.grants)
    if (g.id != grant.id) others.push_back(g);
  std::optional<ExcludedMember> excluded;
  if (grant.member_user_id) excluded = ExcludedMember{grant.member_type, *grant.member_user_id};
  TRY_ASSIGN(const auto live, check_live_roster(others, grant.resource_id, grant.resource_kind, excluded));

  std::vector<RemainingMember> members;
  for (const auto* member : live) {
    TRY_ASSIGN(const auto published, lookup_pinned_sharing_key(session, *member->member_email));
    if (!published) {
      return std::unexpected(CliError::refused(
          fmt::format("no current published sharing key for live member {}; refusing to advance a partial roster",
                      *member->member_email)));
    }
    TRY_ASSIGN(Bytes key, decode_member_public_key(published->x25519_public_key, "member X25519 public key"));
    members.push_back({*member->member_email, std::move(key), published->id});
  }

  TRY_ASSIGN(const SecretBytes new_key, crypto::random_key());
  endpoints::AdvanceEpochRequest body;
  body.resource_kind = grant.resource_kind;
  TRY_ASSIGN(body.owner_wrapped_rk_dek, crypto::wrap_key(new_key, session.dek));
  body.key_epoch = next_epoch;
  nlohmann::json fingerprints = nlohmann::json::object();
  for (const auto& member : members) {
    TRY_ASSIGN(std::string sealed, crypto::seal_box_base64(new_key, member.key));
    body.remaining_members.push_back({member.email, std::move(sealed), std::nullopt, member.public_key_id});
    fingerprints[member.email] = crypto::key_fingerprint(member.key);
  }

  TRY(endpoints::delete_share_grant(tokens, grant_id));
  if (auto advanced = endpoints::advance_resource_epoch(tokens, grant.resource_id, body); !advanced) {
    return std::unexpected(CliError::refused(fmt::format(
        "access was revoked (grant {} is deleted) but the key of {} {} was NOT advanced ({}); until it is "
        "rotated (from the web) the ex-member can read content written from now on",
        grant_id, grant.resource_kind, grant.resource_id, advanced.error().display())));
  }
  // Kept so that a key served later for this epoch can be told from the one
  // made here; failing to keep it takes nothing back from the advance.
  (void)remember_advanced_epoch(session, grant.resource_id, next_epoch, new_key);
  auto result = result_of(grant, grant_id, true, k_rotated_note);
  result["keyEpoch"] = next_epoch;
  result[k_key_advanced] = true;
  result["recipientKeyFingerprints"] = std::move(fingerprints);
  return OpOutcome::applied(std::move(result));
}

}  // namespace korvella::core::sharing
