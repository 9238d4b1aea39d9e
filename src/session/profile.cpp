/*
 * Keeps the current account in a single credential store entry with a fixed service and user name,
 * so there is at most one profile. read_profile tells a failing store from an absent profile, and
 * load_profile drops that difference for callers that can go on without one.
 */
#include "session/profile.hpp"

#include "json/object_writer.hpp"
#include "session/credential_entry.hpp"

namespace korvella::session {
namespace {

CredentialEntry profile_entry(platform::CredentialStore& store) {
  return CredentialEntry(store, k_profile_service, k_profile_user);
}

}  // namespace

std::expected<std::optional<Profile>, EntryFailure> read_profile(platform::CredentialStore& store) {
  auto text = profile_entry(store).read();
  if (!text) {
    // A missing entry is the normal state before a profile is saved, not a failure.
    if (text.error().not_found) return std::optional<Profile>{};
    return std::unexpected(std::move(text).error());
  }
  auto profile = records::deserialize_profile(text->view());
  // Text that does not parse counts as no profile, so a damaged entry does not block the caller
  // with an error.
  if (!profile) return std::optional<Profile>{};
  return std::optional<Profile>(std::move(*profile));
}

std::optional<Profile> load_profile(platform::CredentialStore& store) {
  auto profile = read_profile(store);
  if (!profile) return std::nullopt;
  return std::move(*profile);
}

Result<void> save_profile(platform::CredentialStore& store, const Profile& profile) {
  json::ObjectWriter writer;
  writer.string("email", profile.email).string("api_url", profile.api_url);
  auto text = writer.finish();
  // Returns before the store is touched, so an earlier profile stays in place when the new one
  // cannot be written as JSON.
  if (!text) return std::unexpected(CliError::config("profile write failed: " + text.error()));
  if (auto written = profile_entry(store).write(SecretString(*text).view()); !written)
    return std::unexpected(CliError::config("profile write failed: " + written.error().text));
  return {};
}

Result<void> clear_profile(platform::CredentialStore& store) {
  if (auto removed = profile_entry(store).remove(); !removed)
    return std::unexpected(CliError::config("profile clear failed: " + removed.error().text));
  return {};
}

}  // namespace korvella::session
