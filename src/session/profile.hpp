#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "records/login.hpp"
#include "session/credential_entry.hpp"

namespace korvella::platform {
class CredentialStore;
}

namespace korvella::session {

inline constexpr std::string_view k_profile_service = "korvella-cli-profile";
inline constexpr std::string_view k_profile_user = "default";

// The current account of this machine: the one place that names it. Stored as
// compact JSON with the keys "email" and "api_url".
using records::Profile;

// None when there is no profile or its text is no profile; the store's failure
// when the entry could not be read.
std::expected<std::optional<Profile>, EntryFailure> read_profile(platform::CredentialStore& store);
// None also when the store failed.
std::optional<Profile> load_profile(platform::CredentialStore& store);
[[nodiscard]] Result<void> save_profile(platform::CredentialStore& store, const Profile& profile);
// Deletes the profile whatever account it names; none there is success.
[[nodiscard]] Result<void> clear_profile(platform::CredentialStore& store);

}  // namespace korvella::session
