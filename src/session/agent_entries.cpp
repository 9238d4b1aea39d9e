/*
 * Keeps an agent's key bundle and API token in the credential store as two separate entries with
 * the same user name under different services. The public functions only pick the kind of entry,
 * and shared helpers build the entry and turn store failures into Config errors. Loading is the
 * exception: it reports no reason for a failure.
 */
#include "session/agent_entries.hpp"

#include <fmt/format.h>

#include "session/credential_entry.hpp"

namespace korvella::session {
namespace {

// What differs between the two kinds of agent entry.
struct AgentEntryKind {
  std::string_view service;
  // Opens the error text, as in "agent key storage failed: ...".
  std::string_view what;  // "agent key", "agent token"
};
constexpr AgentEntryKind k_key{k_agent_key_service, "agent key"};
constexpr AgentEntryKind k_token{k_agent_token_service, "agent token"};

CredentialEntry agent_entry(platform::CredentialStore& store, const AgentEntryKind& kind,
                            std::string_view email, std::string_view agent_id) {
  // Email "ada@x" and agent "a1" give the user "ada@x#a1". The email is not normalized, so an
  // entry is found again only with the spelling it was stored under.
  return CredentialEntry(store, kind.service, fmt::format("{}#{}", email, agent_id));
}

std::optional<SecretString> load(platform::CredentialStore& store, const AgentEntryKind& kind,
                                 std::string_view email, std::string_view agent_id) {
  auto text = agent_entry(store, kind, email, agent_id).read();
  // The store's error is dropped here, so callers cannot tell a missing entry from a store that
  // failed.
  if (!text) return std::nullopt;
  return std::move(*text);
}

Result<void> store_text(platform::CredentialStore& store, const AgentEntryKind& kind, std::string_view email,
                        std::string_view agent_id, std::string_view text) {
  if (auto written = agent_entry(store, kind, email, agent_id).write(text); !written)
    return std::unexpected(
        CliError::config(fmt::format("{} storage failed: {}", kind.what, written.error().text)));
  return {};
}

Result<void> delete_entry(platform::CredentialStore& store, const AgentEntryKind& kind,
                          std::string_view email, std::string_view agent_id) {
  if (auto removed = agent_entry(store, kind, email, agent_id).remove(); !removed)
    return std::unexpected(
        CliError::config(fmt::format("{} delete failed: {}", kind.what, removed.error().text)));
  return {};
}

}  // namespace

// The bundle comes back as stored text; parse_agent_key_bundle checks it and extracts the key.
std::optional<SecretString> load_agent_key(platform::CredentialStore& store, std::string_view email,
                                           std::string_view agent_id) {
  return load(store, k_key, email, agent_id);
}

std::optional<SecretString> load_agent_token(platform::CredentialStore& store, std::string_view email,
                                             std::string_view agent_id) {
  return load(store, k_token, email, agent_id);
}

// The bundle is written without being parsed, so a malformed one is noticed only when it is read
// for use.
Result<void> store_agent_key(platform::CredentialStore& store, std::string_view email,
                             std::string_view agent_id, std::string_view bundle) {
  return store_text(store, k_key, email, agent_id, bundle);
}

Result<void> store_agent_token(platform::CredentialStore& store, std::string_view email,
                               std::string_view agent_id, std::string_view token) {
  return store_text(store, k_token, email, agent_id, token);
}

// Leaves the agent's token in place: the two entries are removed by separate calls, and either can
// exist without the other.
Result<void> delete_agent_key(platform::CredentialStore& store, std::string_view email,
                              std::string_view agent_id) {
  return delete_entry(store, k_key, email, agent_id);
}

Result<void> delete_agent_token(platform::CredentialStore& store, std::string_view email,
                                std::string_view agent_id) {
  return delete_entry(store, k_token, email, agent_id);
}

}  // namespace korvella::session
