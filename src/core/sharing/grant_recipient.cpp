/*
 * Turns the grantee a caller names into a member id, a sealing key and its fingerprint.
 * resolve_recipient branches on the kind: an email is trimmed and looked up as a person, an agent
 * id is matched against the account's own agents and its key checked. check_share_target applies
 * the same email rule without a request, so a command can fail early. The stored-secret helpers
 * supply the local secret that the agent check takes.
 */
#include "core/sharing/grant_recipient.hpp"

#include <fmt/format.h>

#include <vector>

#include "base/text.hpp"
#include "core/sharing/person_lookup.hpp"
#include "core/trust/agent_trust.hpp"
#include "crypto/base64.hpp"
#include "crypto/key_fingerprint.hpp"
#include "crypto/sealed_box.hpp"
#include "endpoints/agents.hpp"
#include "endpoints/sharing.hpp"
#include "session/agent_entries.hpp"
#include "session/agent_keys.hpp"
#include "session/token_session.hpp"

namespace korvella::core::sharing {

std::optional<SecretBytes> stored_agent_secret(platform::CredentialStore& store, std::string_view email,
                                               std::string_view agent_id) {
  const auto bundle = session::load_agent_key(store, email, agent_id);
  if (!bundle) return std::nullopt;
  auto secret = session::parse_agent_key_bundle(bundle->view());
  // A bundle that does not parse counts as an absent one, so the agent's key is then held to its
  // pin.
  if (!secret) return std::nullopt;
  return std::move(*secret);
}

KeptAgentSecrets kept_agent_secrets(platform::CredentialStore& store, std::string email) {
  // The closure owns its copy of the email but only refers to the store. It reads the store on
  // each call, so a bundle saved after the closure was made is still found.
  return [&store, email = std::move(email)](std::string_view agent_id) {
    return stored_agent_secret(store, email, agent_id);
  };
}

Result<std::string> trimmed_member_email(std::string_view email) {
  const std::string_view trimmed = trim_white_space(email);
  if (trimmed.empty()) return std::unexpected(CliError::config("a member email is required"));
  return std::string(trimmed);
}

Result<GrantRecipient> resolve_member_recipient(session::Session& session, std::string_view email) {
  TRY_ASSIGN(auto person, lookup_pinned_sharing_key(session, email));
  if (!person) {
    return std::unexpected(CliError::refused(
        fmt::format("no Korvella account with a published sharing key for {}; they must sign in (and unlock) at "
                    "least once so their key is published",
                    email)));
  }
  // The sealing key and fingerprint come from the trusted half of the lookup; the published half
  // gives only the user id and the key's id.
  return GrantRecipient{GrantRecipient::Kind::member_email,
                        std::string(email),
                        person->published.user_id,
                        std::move(person->trusted.sealing_key),
                        person->published.id,
                        std::move(person->trusted.fingerprint),
                        person->trusted.first_seen};
}

Result<GrantRecipient> resolve_own_agent_recipient(session::Session& session, std::string_view agent_id,
                                                   const std::optional<SecretBytes>& local_secret) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const std::vector<records::Agent> agents, endpoints::list_agents(tokens, false));
  // Points into `agents`, which lives unchanged until the function returns.
  const records::Agent* agent = nullptr;
  for (const auto& candidate : agents) {
    if (candidate.id == agent_id) {
      agent = &candidate;
      break;
    }
  }
  if (agent == nullptr)
    return std::unexpected(
        CliError::refused(fmt::format("no active agent {} you own (run `korvella agent list`)", agent_id)));
  // The service chooses which key an agent id stands for: where this device
  // made the agent its bundle tells; elsewhere the key first sealed to is
  // pinned, and pinned before anything is sealed to it.
  trust::TrustState trust(session);
  TRY_ASSIGN(
      trust::CheckedAgentKey checked,
      trust::check_agent_key(trust, {agent->id, agent->x25519_public_key, agent->ed25519_public_key},
                             local_secret, trust::AgentKeyRule::pinned_without_bundle, "the share's key"));
  // A commit that fails ends the resolve here, so no recipient is handed back for a key whose pin
  // was not stored.
  TRY(trust.commit());
  // Computed before the return statement moves sealing_key away; hashing it afterwards would read
  // a moved-from buffer.
  std::string fingerprint = crypto::key_fingerprint(checked.sealing_key);
  return GrantRecipient{GrantRecipient::Kind::own_agent,
                        std::string(agent_id),
                        std::string(agent_id),
                        std::move(checked.sealing_key),
                        std::nullopt,
                        std::move(fingerprint),
                        checked.first_seen};
}

Result<void> check_share_target(const ShareTarget& target) {
  // Only the error matters here; the trimmed text is dropped and made again by resolve_recipient.
  // An agent id is not examined until it is matched against the listing.
  if (target.kind == ShareTarget::Kind::member_email) TRY(trimmed_member_email(target.value));
  return {};
}

Result<GrantRecipient> resolve_recipient(session::Session& session, const ShareTarget& target) {
  if (target.kind == ShareTarget::Kind::member_agent)
    return resolve_own_agent_recipient(session, target.value, target.local_agent_secret);
  // The trimmed form is used for the lookup and also recorded in the recipient, so white space
  // typed around an email reaches neither.
  TRY_ASSIGN(const std::string email, trimmed_member_email(target.value));
  return resolve_member_recipient(session, email);
}

}  // namespace korvella::core::sharing
