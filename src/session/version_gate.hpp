#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"

namespace korvella::api {
struct ApiClient;
}
namespace korvella::platform {
class CredentialStore;
}

namespace korvella::session {

// The service publishes the current client version and the lowest it still
// accepts; asking once per six hours is enough, so the time of the last check
// is kept in the credential store (shared by both programs).
inline constexpr std::uint64_t k_version_check_interval_seconds = 21600;
inline constexpr std::string_view k_version_check_service = "korvella-cli-version-check";
inline constexpr std::string_view k_version_check_user = "last-checked-unix";

struct VersionFinding {
  enum class Kind { nothing, warning, refusal };
  Kind kind = Kind::nothing;
  std::string text;
};

// A build whose revision is unknown or carries local changes.
bool is_development_build(std::string_view commit_id);

// Nothing to report when any of the three versions does not parse. A build
// below `minimum` is refused (a development build only warned); one below
// `current` is warned. The service's texts are shown as it sent them.
VersionFinding compare_client_version(std::string_view version, std::string_view commit_id,
                                      std::string_view current, std::string_view minimum);

// Whether the version request is due at `now`: no earlier check, or one at
// least the interval ago. A time in the future counts as just now.
bool version_check_due(std::uint64_t now, std::optional<std::uint64_t> last);

// The stored time; none when missing, unreadable or not a plain unsigned count.
std::optional<std::uint64_t> last_version_check_time(platform::CredentialStore& store);
// Failures are ignored: the next opening just checks again.
void record_version_check_time(platform::CredentialStore& store, std::uint64_t seconds);

namespace version_gate {

// Runs right after a session opening has built its client and before any other
// request. Gives `CliError::Refused` for a client below the service's minimum
// and nothing else: every other failure lets the opening go on.
[[nodiscard]] Result<void> check(const api::ApiClient& client, platform::CredentialStore& store);

}  // namespace version_gate
}  // namespace korvella::session
