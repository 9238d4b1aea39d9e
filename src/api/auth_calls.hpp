#pragma once

#include <optional>
#include <string_view>

#include "api/api_client.hpp"
#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "records/login.hpp"

// The four calls that establish and keep a session. None of them renews a token
// or repeats after HTTP 401: what a 401 means here is the caller's decision.

namespace korvella::api {

// How much of the body of a 403 answer to the login is kept: the human-check
// demand carries the challenge address in it.
inline constexpr std::size_t k_login_challenge_body_chars = 8192;

// GET /api/auth/prelogin?email=..., without "Authorization".
[[nodiscard]] Result<records::PreloginResponse> prelogin(const ApiClient& client, std::string_view email);

// POST /api/auth/login {"email","authSecret"}, without "Authorization"; with a
// human-check token, "X-Turnstile-Token" carries it. A 403 keeps its body up to
// 8192 characters.
[[nodiscard]] Result<records::TokenResponse> login(const ApiClient& client, std::string_view email,
                                                   std::string_view auth_secret,
                                                   const std::optional<SecretString>& turnstile_token);

// POST /api/auth/refresh {"refreshToken"}, without "Authorization".
[[nodiscard]] Result<records::TokenResponse> refresh_tokens(const ApiClient& client,
                                                            std::string_view refresh_token);

// GET /api/account/key-material with the bearer token.
[[nodiscard]] Result<records::KeyMaterial> get_key_material(const ApiClient& client,
                                                            std::string_view access_token);

}  // namespace korvella::api
