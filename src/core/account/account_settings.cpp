#include "core/account/account_settings.hpp"

#include <nlohmann/json.hpp>

#include "api/auth_calls.hpp"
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

Result<nlohmann::json> set_inbound_share_policy(session::Session& session, std::string_view policy) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::AccountProfile profile, endpoints::set_inbound_share_policy(tokens, policy));
  return view::account_profile_view(profile);
}

Result<std::vector<std::string>> delete_account(session::Session& session, std::string_view password) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const std::vector<records::Agent> agents, endpoints::list_agents(tokens, true));
  TRY_ASSIGN(const records::PreloginResponse prelogin, api::prelogin(session.client, session.email));
  TRY_ASSIGN(const SecretString secret, records::derive_auth_secret(password, prelogin));
  TRY(endpoints::delete_account(tokens, secret.view()));
  std::vector<std::string> ids;
  ids.reserve(agents.size());
  for (const records::Agent& agent : agents) ids.push_back(agent.id);
  return ids;
}

}  // namespace korvella::core::account
