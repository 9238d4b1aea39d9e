/*
 * Settles which account, service address and agent a command uses by ranking the typed flags, the
 * environment and the saved profile. Each resolver lists its sources in order of precedence, and
 * one shared helper picks the first that is not blank. The account context reads the profile once
 * and hands it to both the URL and the email resolver, so the two cannot see different profiles.
 */
#include "session/account_resolution.hpp"

#include <initializer_list>

#include "base/build_info.hpp"
#include "base/text.hpp"
#include "platform/environment.hpp"
#include "session/environment.hpp"

namespace korvella::session {
namespace {

std::optional<std::string> present(const std::optional<std::string>& value) {
  if (value && !is_blank(*value)) return value;
  return std::nullopt;
}

// The list is built before the loop runs, so the environment is read even when a flag wins. With
// the sources "  ", "ada@x" and "bob@x" the result is "ada@x".
std::optional<std::string> first_present(std::initializer_list<std::optional<std::string>> sources) {
  for (const auto& source : sources)
    if (auto value = present(source)) return value;
  return std::nullopt;
}

// An empty profile field is passed on as it is; first_present then skips it.
std::optional<std::string> profile_field(const std::optional<Profile>& profile, std::string Profile::*field) {
  if (!profile) return std::nullopt;
  return (*profile).*field;
}

}  // namespace

std::string resolve_api_url(const AccountFlags& flags, const std::optional<Profile>& profile) {
  if (auto url = first_present(
          {flags.api_url, platform::env_var(k_env_api_url), profile_field(profile, &Profile::api_url)}))
    return std::move(*url);
  return build::k_default_api_url;
}

std::optional<std::string> resolve_account_email(const AccountFlags& flags,
                                                 const std::optional<Profile>& profile) {
  return first_present(
      {flags.email, platform::env_var(k_env_email), profile_field(profile, &Profile::email)});
}

Result<AccountContext> resolve_account_context(const AccountFlags& flags, platform::CredentialStore& store) {
  const auto read = read_profile(store);
  // A failed read and a missing profile look the same from here on; `read` is kept for the error
  // text.
  const std::optional<Profile> profile = read ? *read : std::nullopt;
  const std::string api_url = resolve_api_url(flags, profile);
  const auto email = resolve_account_email(flags, profile);
  if (!email) {
    // A store that failed may hold the account: say so, or the advice to log in hides the cause.
    return std::unexpected(CliError::config(
        "no account configured: run `korvella auth login` (or pass --email / set KORVELLA_EMAIL)" +
        (read ? std::string() : unreadable_store_note(store, read.error()))));
  }
  return new_account_context(api_url, *email);
}

std::optional<std::string> resolve_agent_profile(const AccountFlags& flags) {
  return first_present({flags.agent, platform::env_var(k_env_agent_profile)});
}

}  // namespace korvella::session
