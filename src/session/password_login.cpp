/*
 * Turns an account password into an unlocked session. The version gate comes first, then prelogin,
 * whose answer is needed to derive the auth secret; the login with that secret gives the tokens,
 * and these fetch the key material. The password is used twice, for the auth secret and again to
 * unwrap the data key, and each step needs the result of the one before, so the first failure ends
 * the login.
 */
#include "session/password_login.hpp"

#include "api/auth_calls.hpp"
#include "base/try.hpp"
#include "platform/config_dir.hpp"
#include "records/login.hpp"
#include "session/challenge_url.hpp"
#include "session/version_gate.hpp"

namespace korvella::session {
namespace {

constexpr std::string_view k_needs_interactive_login =
    "this API requires a one-time browser human-check for a fresh login: run `korvella auth login` "
    "interactively on this machine, then retry";

// The service refuses the auth secret with 401; that means a wrong password.
CliError login_failure(CliError error) {
  // Only 401 is reworded; other errors keep their own text and kind.
  return error.is_api_status(401) ? CliError::unauthorized() : std::move(error);
}

// The login, with the human check when the service asks for it and a runner
// can answer.
Result<records::TokenResponse> log_in(const api::ApiClient& client, std::string_view email,
                                      std::string_view auth_secret, const ChallengeRunner& runner) {
  auto first = api::login(client, email, auth_secret, std::nullopt);
  if (first) return first;
  // A 403 is the one answer that may ask for the human check, so anything else ends here.
  if (!first.error().is_api_status(403)) return std::unexpected(login_failure(std::move(first).error()));

  TRY_ASSIGN(auto address, challenge_url_from_error(first.error().message()));
  // A 403 without a challenge address is an ordinary refusal and goes back unchanged.
  if (!address) return first;
  // Checked only once a challenge is really asked for, so a login without a runner works as long
  // as the service does not demand one.
  if (!runner) return std::unexpected(CliError::config(std::string(k_needs_interactive_login)));
  TRY_ASSIGN(SecretString token, runner(std::move(*address)));

  // The same login again, now with the token from the check. There is no third try: another 403 is
  // returned as an error even if it carries a new address.
  auto second = api::login(client, email, auth_secret, std::optional<SecretString>(std::move(token)));
  if (!second) return std::unexpected(login_failure(std::move(second).error()));
  return second;
}

}  // namespace

Result<Session> login_with_password(const AccountContext& context, std::string_view password,
                                    const ChallengeRunner& runner, platform::CredentialStore& store) {
  TRY_ASSIGN(api::ApiClient client, api::new_client(context.api_url));
  // Runs before prelogin, so a refused client version never sends the email. This is the only use
  // of the store here.
  TRY(version_gate::check(client, store));
  TRY_ASSIGN(const records::PreloginResponse prelogin, api::prelogin(client, context.email));
  TRY_ASSIGN(const SecretString auth_secret, records::derive_auth_secret(password, prelogin));
  TRY_ASSIGN(records::TokenResponse tokens, log_in(client, context.email, auth_secret.view(), runner));
  TRY_ASSIGN(records::KeyMaterial key_material, api::get_key_material(client, tokens.access_token.view()));
  // The client is given away only now, after its last request in this function.
  return unlock_with_password(std::move(client), context.email, std::move(tokens), std::move(key_material),
                              password);
}

Result<Session> unlock_with_password(api::ApiClient client, std::string email, records::TokenResponse tokens,
                                     records::KeyMaterial key_material, std::string_view password) {
  // Must run before `key_material` is moved into the session below.
  auto dek = records::unwrap_account_dek(key_material, password);
  if (!dek) return std::unexpected(CliError::unauthorized());
  return Session{
      .client = std::move(client),
      .email = std::move(email),
      .tokens = std::move(tokens),
      .dek = std::move(*dek),
      .org_keys = {},
      .key_material = std::move(key_material),
      .agent_x25519_sk = std::nullopt,
      .state_dir = platform::config_dir(),
  };
}

}  // namespace korvella::session
