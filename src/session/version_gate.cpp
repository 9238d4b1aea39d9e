/*
 * Decides whether this build may go on using the service, and remembers when it last asked.
 * `check` reads the stored time and, only when a check is due, requests the service's versions,
 * compares them with the build's and turns the finding into an error, a printed warning or
 * nothing. After a request the time is stored on every path except a refusal.
 */
#include "session/version_gate.hpp"

#include <fmt/format.h>

#include <chrono>

#include "api/session_calls.hpp"
#include "base/build_info.hpp"
#include "base/decimal.hpp"
#include "base/diagnostics.hpp"
#include "session/credential_entry.hpp"
#include "session/release_version.hpp"

namespace korvella::session {

bool is_development_build(std::string_view commit_id) {
  return commit_id == "unknown" || commit_id.ends_with("-dirty");
}

VersionFinding compare_client_version(std::string_view version, std::string_view commit_id,
                                      std::string_view current, std::string_view minimum) {
  const auto build = parse_release_version(version);
  const auto newest = parse_release_version(current);
  const auto lowest = parse_release_version(minimum);
  // One version that does not parse silences the whole comparison, even if the build is below the
  // other one.
  if (!build || !newest || !lowest) return {};
  using Kind = VersionFinding::Kind;
  // The minimum is tested before the current version, otherwise a build below both would get only
  // the milder warning. With build 1.2.0, minimum 1.3.0 and current 1.5.0 the result is a refusal,
  // or a warning if the revision ends in "-dirty".
  if (*build < *lowest) {
    if (is_development_build(commit_id)) {
      return {
          Kind::warning,
          fmt::format("Korvella dev client {} is below the required {}; run `korvella self-update` before "
                      "relying on this binary.",
                      version, minimum)};
    }
    return {Kind::refusal,
            fmt::format("Korvella client {} is below the required {}; run `korvella self-update` and "
                        "restart Claude Desktop.",
                        version, minimum)};
  }
  if (*build < *newest) {
    return {
        Kind::warning,
        fmt::format(
            "Korvella client {} is older than the current {}; run `korvella self-update` when convenient.",
            version, current)};
  }
  return {};
}

bool version_check_due(std::uint64_t now, std::optional<std::uint64_t> last) {
  if (!last) return true;
  // The subtraction is unsigned, so a stored time ahead of the clock would wrap to a huge value
  // and make the check due; it counts as 0 seconds elapsed instead. With a stored time of 1000,
  // the check is due from 22600 on.
  const std::uint64_t elapsed = *last > now ? 0 : now - *last;
  return elapsed >= k_version_check_interval_seconds;
}

std::optional<std::uint64_t> last_version_check_time(platform::CredentialStore& store) {
  auto text = CredentialEntry(store, k_version_check_service, k_version_check_user).read();
  if (!text) return std::nullopt;
  return parse_decimal_integer<std::uint64_t>(text->view());
}

void record_version_check_time(platform::CredentialStore& store, std::uint64_t seconds) {
  (void)CredentialEntry(store, k_version_check_service, k_version_check_user).write(std::to_string(seconds));
}

}  // namespace korvella::session

namespace korvella::session::version_gate {
namespace {

std::uint64_t unix_seconds_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // A clock set before 1970 gives a negative count, which the cast alone would turn into an
  // enormous time.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace

Result<void> check(const api::ApiClient& client, platform::CredentialStore& store) {
  const std::uint64_t now = unix_seconds_now();
  if (!version_check_due(now, last_version_check_time(store))) return {};

  // An unreachable or confused service must not lock people out: only an
  // explicit answer below the minimum refuses.
  auto answer = api::get_client_version(client);
  // A failed request counts as a check, so an unreachable service does not cost a new attempt at
  // each opening within the interval.
  if (!answer) {
    record_version_check_time(store, now);
    return {};
  }
  VersionFinding finding =
      compare_client_version(build::k_version, build::k_revision, answer->current, answer->minimum);
  // Returns before the time is stored. Storing it would make the next opening skip the check and
  // let the refused client through.
  if (finding.kind == VersionFinding::Kind::refusal)
    return std::unexpected(CliError::refused(std::move(finding.text)));
  if (finding.kind == VersionFinding::Kind::warning) print_diagnostic(finding.text);
  record_version_check_time(store, now);
  return {};
}

}  // namespace korvella::session::version_gate
