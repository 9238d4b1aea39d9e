/*
 * Changes the role of a grant this account issued by sealing and signing it anew for the same
 * member. change_grant_role finds the grant, gets the account's own signer, looks up the member's
 * published key, recovers the resource key and seals both role and key for that member. These
 * steps run in sequence because the seal needs the result of each, and a failure in one returns
 * before the grant is updated. role_change_preview merely echoes the request, without looking the
 * grant up.
 */
#include "core/sharing/change_grant_role.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/sharing/failed_reads.hpp"
#include "core/sharing/grant_recipient.hpp"
#include "core/sharing/own_sharing_identity.hpp"
#include "core/sharing/person_lookup.hpp"
#include "core/sharing/resource_key_recovery.hpp"
#include "crypto/key_fingerprint.hpp"
#include "endpoints/sharing.hpp"
#include "endpoints/sharing_identity.hpp"
#include "records/sealed_grant.hpp"
#include "session/token_session.hpp"

namespace korvella::core::sharing {

nlohmann::json role_change_preview(std::string_view grant_id, ShareRole role, std::string_view note) {
  return {{"grantId", grant_id}, {"note", note}, {"role", view::share_role_name(role)}};
}

Result<OpOutcome> change_grant_role(session::Session& session, std::string_view grant_id, ShareRole role) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto list, endpoints::list_share_grants(tokens));
  // Points into `list`, which must stay alive and unchanged until the outcome is built at the end.
  const records::ShareGrant* grant = nullptr;
  for (const auto& candidate : list.grants) {
    if (candidate.id == grant_id && candidate.direction == "outgoing") {
      grant = &candidate;
      break;
    }
  }
  if (grant == nullptr) {
    return std::unexpected(CliError::refused(fmt::format(
        "no outgoing grant {} you own (you can only change the role of a grant YOU issued)", grant_id)));
  }
  // Has to come before `kind` is chosen below, where whatever is not "project" is treated as a
  // task; a calendar share has no content key to seal.
  if (grant->resource_kind == "calendar")
    return std::unexpected(CliError::refused("changing a calendar share's role is not supported from the CLI"));
  if (!grant->member_email) {
    return std::unexpected(CliError::refused(
        "this grant has no member email (a public link or an agent grant); change its role from the web"));
  }
  TRY_ASSIGN(const endpoints::SharingSigner signer, ensure_own_sharing_identity(session));
  trust::TrustState trust(session);
  TRY_ASSIGN(auto person, look_up_person(session, trust, *grant->member_email));
  if (!person) {
    return std::unexpected(CliError::refused(
        fmt::format("no published sharing key for {}; cannot re-seal their role", *grant->member_email)));
  }
  // The lookup is by email, which the service maps to an account; the role is
  // signed for the grant's member and for nobody else.
  const records::PublicKey& published = person->published;
  if (grant->member_user_id && *grant->member_user_id != published.user_id) {
    return std::unexpected(
        CliError::refused(fmt::format("the published sharing key for {} belongs to user {}, not to the "
                                      "grant's member {}; refusing to re-seal the role",
                                      *grant->member_email, published.user_id, *grant->member_user_id)));
  }
  // Comes after the account check, so a key that belongs to another user returns before the trust
  // state is committed.
  TRY(trust.commit());
  // The sealing key is taken from the `trusted` half of the lookup, the user id from the
  // `published` half. This is a reference into `person`, which therefore has to outlive the seal
  // and the fingerprint below.
  const Bytes& member_key = person->trusted.sealing_key;
  const auto kind =
      grant->resource_kind == "project" ? records::ResourceKind::Project : records::ResourceKind::Task;
  TRY_ASSIGN(const auto key, before_writing(recover_resource_key(session, session.dek, kind, grant->resource_id),
                                            fmt::format("the role change of grant {}", grant_id)));
  // A failed recovery has already returned through before_writing with the role change named; this
  // covers a recovery that succeeds without finding a key.
  if (!key) {
    return std::unexpected(
        CliError::refused("could not recover this resource's key (owner door); refusing to re-sign the role"));
  }
  // The seal binds role, resource, member and epoch together, so the epoch must be the one
  // recovered along with the key.
  TRY_ASSIGN(auto sealed,
             records::seal_grant_for_member(key->key, view::share_role_name(role), grant->resource_id,
                                            published.user_id, key->epoch, member_key, signer.signing_key));
  // The plain flags are derived from the same `role` as the sealed one, so that what the service
  // is told agrees with what is signed. Of the sealed grant, only `sealed_role` is sent.
  const auto flags = role_flags_of(role);
  TRY_ASSIGN(const records::ShareGrant answer,
             endpoints::update_grant_role(tokens, grant_id,
                                          endpoints::ChangeGrantRoleRequest{std::move(sealed.sealed_role),
                                                                            signer.public_key_id, flags.can_write,
                                                                            flags.can_comment}));
  // Id, resource and status are those the service answered, while the fingerprint is of the key
  // actually sealed to, so the user can compare it with the member's.
  return OpOutcome::applied({{"canComment", flags.can_comment},
                             {"canWrite", flags.can_write},
                             {"id", answer.id},
                             {"memberEmail", *grant->member_email},
                             {"recipientKeyFingerprint", crypto::key_fingerprint(member_key)},
                             {"resourceId", answer.resource_id},
                             {"role", view::share_role_name(role)},
                             {"roleChanged", true},
                             {"status", answer.status}});
}

}  // namespace korvella::core::sharing
