#include "session/version_gate.hpp"

#include <fmt/format.h>

#include "base/decimal.hpp"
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
  if (!build || !newest || !lowest) return {};
  using Kind = VersionFinding::Kind;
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
