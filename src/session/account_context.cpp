/*
 * Builds the account context from borrowed views, copying both into strings that the context owns.
 */
#include "session/account_context.hpp"

namespace korvella::session {

AccountContext new_account_context(std::string_view api_url, std::string_view email) {
  while (!api_url.empty() && api_url.back() == '/') api_url.remove_suffix(1);
  return AccountContext{std::string(api_url), std::string(email)};
}

}  // namespace korvella::session
