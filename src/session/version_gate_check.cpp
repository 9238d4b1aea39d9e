/*
 * Runs the version check of a session opening on top of the helpers declared in the version gate
 * header. It stops early when the stored time is recent; otherwise it asks the service, and only a
 * refusal becomes an error. A failed request, a warning and an empty finding all store the time
 * and let the opening go on.
 */
#include <chrono>

#include "api/session_calls.hpp"
#include "base/build_info.hpp"
#include "base/diagnostics.hpp"
#include "session/version_gate.hpp"

namespace korvella::session::version_gate {
namespace {

std::uint64_t unix_seconds_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace

Result<void> check(const api::ApiClient& client, platform::CredentialStore& store) {
  const std::uint64_t now = unix_seconds_now();
  if (!version_check_due(now, last_version_check_time(store))) return {};

  // An unreachable or confused service must not lock people out: only an
  // explicit answer below the minimum refuses.
  auto answer = api::get_client_version(client);
  if (!answer) {
    record_version_check_time(store, now);
    return {};
  }
  VersionFinding finding =
      compare_client_version(build::k_version, build::k_revision, answer->current, answer->minimum);
  // Leaves the stored time untouched, so a refused client is checked again at its next opening.
  if (finding.kind == VersionFinding::Kind::refusal)
    return std::unexpected(CliError::refused(std::move(finding.text)));
  if (finding.kind == VersionFinding::Kind::warning) print_diagnostic(finding.text);
  record_version_check_time(store, now);
  return {};
}

}  // namespace korvella::session::version_gate
