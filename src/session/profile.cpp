#include "session/profile.hpp"

#include "crypto/json_object_writer.hpp"
#include "json/record.hpp"
#include "session/credential_entry.hpp"

namespace korvella::session {
namespace {

Result<CredentialEntry> profile_entry(platform::CredentialStore& store) {
  auto entry = CredentialEntry::open(store, k_profile_service, k_profile_user);
  if (!entry) return std::unexpected(CliError::config("profile store unavailable: " + entry.error()));
  return std::move(*entry);
}

}  // namespace

const json::RecordTable& record_table(json::Tag<Profile>) {
  using enum json::Presence;
  static constexpr json::FieldSpec fields[] = {
      json::field<&Profile::email>("email", required),
      json::field<&Profile::api_url>("api_url", required),
  };
  static constexpr json::RecordTable table{"Profile", fields};
  return table;
}

std::optional<Profile> load_profile(platform::CredentialStore& store) {
  auto entry = CredentialEntry::open(store, k_profile_service, k_profile_user);
  if (!entry) return std::nullopt;
  auto text = entry->read();
  if (!text) return std::nullopt;
  auto profile = json::read_json_document<Profile>(text->view());
  if (!profile) return std::nullopt;
  return std::move(*profile);
}

Result<void> save_profile(platform::CredentialStore& store, const Profile& profile) {
  crypto::JsonObjectWriter writer;
  writer.string("email", profile.email).string("api_url", profile.api_url);
  auto text = writer.finish();
  if (!text) return std::unexpected(CliError::config("profile write failed: " + text.error()));
  auto entry = profile_entry(store);
  if (!entry) return std::unexpected(std::move(entry).error());
  if (auto written = entry->write(crypto::SecretString(*text).view()); !written)
    return std::unexpected(CliError::config("profile write failed: " + written.error().text));
  return {};
}

Result<void> clear_profile(platform::CredentialStore& store) {
  auto entry = profile_entry(store);
  if (!entry) return std::unexpected(std::move(entry).error());
  if (auto removed = entry->remove(); !removed && !removed.error().not_found)
    return std::unexpected(CliError::config("profile clear failed: " + removed.error().text));
  return {};
}

}  // namespace korvella::session
