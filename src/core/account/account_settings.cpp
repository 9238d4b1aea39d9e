/*
 * Reads and changes the account's settings and deletes the account. The calls to the service share
 * one shape: a token session is wrapped around the caller's session, the endpoint is called, and
 * its record becomes a JSON view, with the first error returned at once. Two helpers that need no
 * session check a caller's display name and policy text beforehand, and deletion alone chains
 * several requests.
 */
#include "core/account/account_settings.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "api/auth_calls.hpp"
#include "base/text.hpp"
#include "base/try.hpp"
#include "core/view/account_views.hpp"
#include "endpoints/account.hpp"
#include "endpoints/agents.hpp"
#include "records/login.hpp"
#include "session/token_session.hpp"

namespace korvella::core::account {

Result<nlohmann::json> account_plan(session::Session& session) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::AccountPlan plan, endpoints::get_account_plan(tokens));
  return view::account_plan_view(plan);
}

Result<nlohmann::json> account_profile(session::Session& session) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::AccountProfile profile, endpoints::get_account_profile(tokens));
  return view::account_profile_view(profile);
}

Result<nlohmann::json> set_display_name(session::Session& session, std::optional<std::string_view> name) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::AccountProfile profile, endpoints::set_account_display_name(tokens, name));
  return view::account_profile_view(profile);
}

std::expected<std::optional<std::string>, std::string> chosen_display_name(
    std::optional<std::string_view> display_name, bool clear) {
  // A missing name and a blank one are the same from here on: both become empty text.
  const std::string_view name = trim_white_space(display_name.value_or(""));
  if (clear) {
    if (!name.empty()) return std::unexpected("pass either display_name OR clear=true, not both");
    return std::optional<std::string>();
  }
  if (name.empty())
    return std::unexpected("set_account_display_name needs a non-empty display_name, or clear=true to unset it");
  // Copied, so the result does not depend on the caller's text staying alive.
  return std::optional<std::string>(name);
}

std::expected<std::string_view, std::string> inbound_share_policy_named(std::string_view text) {
  // The lowercase copy serves for comparing and for the error message, so " Friends " is reported
  // as `friends`. The accepted results are literals, because a view of this local string would
  // dangle after the return.
  const std::string folded = ascii_lowercase(trim_white_space(text));
  if (folded == "anyone") return "Anyone";
  if (folded == "knowncontactsonly" || folded == "known_contacts_only" || folded == "known contacts only")
    return "KnownContactsOnly";
  return std::unexpected(fmt::format("unknown inbound share policy `{}` (use Anyone | KnownContactsOnly)", folded));
}

Result<nlohmann::json> set_inbound_share_policy(session::Session& session, std::string_view policy) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::AccountProfile profile, endpoints::set_inbound_share_policy(tokens, policy));
  return view::account_profile_view(profile);
}

Result<std::vector<std::string>> delete_account(session::Session& session, std::string_view password) {
  session::TokenSessionOf tokens(session);
  // The deletion comes last: if listing the agents, the prelogin or deriving the secret fails, the
  // function returns with the account untouched.
  TRY_ASSIGN(const std::vector<records::Agent> agents, endpoints::list_agents(tokens, true));
  TRY_ASSIGN(const records::PreloginResponse prelogin, api::prelogin(session.client, session.email));
  // The password itself is not passed to the deletion call; only the secret derived from it with
  // the prelogin answer is.
  TRY_ASSIGN(const SecretString secret, records::derive_auth_secret(password, prelogin));
  TRY(endpoints::delete_account(tokens, secret.view()));
  std::vector<std::string> ids;
  ids.reserve(agents.size());
  for (const records::Agent& agent : agents) ids.push_back(agent.id);
  return ids;
}

}  // namespace korvella::core::account
