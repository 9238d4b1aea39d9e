#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/sharing/shareable_task.hpp"
#include "session/session.hpp"

namespace korvella::platform {
class CredentialStore;
}

// Who a grant is sealed to: a person, by the account email whose published
// sharing key the service answers, or one of this account's own agents.
namespace korvella::core::sharing {

// The grantee as the caller names it.
struct ShareTarget {
  enum class Kind { member_email, member_agent };
  Kind kind = Kind::member_email;
  std::string value;  // the email or the agent id, as given
  // The agent's X25519 secret when this device holds it: the key the service
  // answers for the agent must then be the one derived from it. Without it the
  // key is held to the agent's pin.
  std::optional<SecretBytes> local_agent_secret;

  static ShareTarget email(std::string email) { return {Kind::member_email, std::move(email), std::nullopt}; }
  static ShareTarget agent(std::string id, std::optional<SecretBytes> local_secret = std::nullopt) {
    return {Kind::member_agent, std::move(id), std::move(local_secret)};
  }
};

// The X25519 secret of the account's agent when this device made the agent and
// keeps its key bundle; none when the bundle is missing or unreadable.
std::optional<SecretBytes> stored_agent_secret(platform::CredentialStore& store, std::string_view email,
                                               std::string_view agent_id);

// The secret of the agent of that id, for operations that learn which agents
// they seal to only from the service's answers. Callers that hold the
// credential store make it; an empty one keeps no agent's secret.
using KeptAgentSecrets = std::function<std::optional<SecretBytes>(std::string_view agent_id)>;

// `stored_agent_secret` of the account's agents, from `store` (which must
// outlive it).
KeptAgentSecrets kept_agent_secrets(platform::CredentialStore& store, std::string email);

// The resolved grantee.
struct GrantRecipient {
  enum class Kind { member_email, own_agent };
  Kind kind = Kind::member_email;
  std::string email_or_agent_id;
  std::string member_id;  // the person's user id, or the agent id
  Bytes x25519_public_key;
  std::optional<std::string> member_public_key_id;  // a person's published key id
  std::string fingerprint;                          // of x25519_public_key
  // Never sealed to from this machine before: its key is taken on the
  // service's word this once.
  bool first_seen = false;
};

// The email without white space at either end; Config "a member email is
// required" when nothing is left.
[[nodiscard]] Result<std::string> trimmed_member_email(std::string_view email);

// The person's current published key, looked up by the (trimmed) email.
[[nodiscard]] Result<GrantRecipient> resolve_member_recipient(session::Session& session, std::string_view email);

// The first active agent of this account with exactly that id.
[[nodiscard]] Result<GrantRecipient> resolve_own_agent_recipient(
    session::Session& session, std::string_view agent_id, const std::optional<SecretBytes>& local_secret);

// Refuses a blank email before any request is made (Config).
[[nodiscard]] Result<void> check_share_target(const ShareTarget& target);

// Either of the two; a person's email is trimmed first.
[[nodiscard]] Result<GrantRecipient> resolve_recipient(session::Session& session, const ShareTarget& target);

}  // namespace korvella::core::sharing
