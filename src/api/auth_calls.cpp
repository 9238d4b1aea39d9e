/*
 * Builds the sign-in, token-refresh and key-material requests and turns each answer into a typed
 * record or an error. Both POST calls fill their body through write_credentials_body, then the
 * request is sent and read_json decodes the answer. Login does its own sending because it must see
 * the status before the body is decoded; prelogin and refresh_tokens leave both steps to
 * send_and_read.
 */
#include "api/auth_calls.hpp"

#include "api/answer_readers.hpp"
#include "api/error_mapping.hpp"
#include "api/json_decoder.hpp"
#include "api/request_shapes.hpp"
#include "api/send_with_retry.hpp"
#include "api/url_encoding.hpp"
#include "json/object_writer.hpp"

namespace korvella::api {

namespace {

constexpr std::uint16_t k_forbidden = 403;

// Credentials go into the body through wiping storage only.
void write_credentials_body(PreparedRequest& request, json::ObjectWriter& writer) {
  auto body = writer.finish();
  if (!body) {
    // The failure is recorded in the request, not returned, so callers go on to send;
    // HttpClient::send checks for it before anything goes out.
    request.fail("builder error: " + body.error());
    return;
  }
  request.json_body(SecretString(*body));
}

// T appears only in the result type, so callers must name it.
template <class T>
Result<T> send_and_read(PreparedRequest request) {
  TRY_ASSIGN(Answer answer, send_with_retry(std::move(request)));
  return read_json(std::move(answer), json_decoder<T>());
}

}  // namespace

Result<records::PreloginResponse> prelogin(const ApiClient& client, std::string_view email) {
  // Unencoded, a "+" in the email would be read as a space and an "&" would end the parameter.
  return send_and_read<records::PreloginResponse>(
      client.request("GET", "/api/auth/prelogin?email=" + form_urlencode(email)));
}

Result<records::TokenResponse> login(const ApiClient& client, std::string_view email,
                                     std::string_view auth_secret,
                                     const std::optional<SecretString>& turnstile_token) {
  auto request = client.request("POST", "/api/auth/login");
  if (turnstile_token) request.add_header("X-Turnstile-Token", *turnstile_token);
  json::ObjectWriter writer;
  writer.string("email", email).string("authSecret", auth_secret);
  write_credentials_body(request, writer);

  TRY_ASSIGN(Answer answer, send_with_retry(std::move(request)));
  // Must come before read_json, which takes the answer over. The explicit limit replaces the
  // default of 400 characters, which could cut the challenge short.
  if (answer.status() == k_forbidden)
    return std::unexpected(api_error_from_answer(answer, k_login_challenge_body_chars));
  return read_json(std::move(answer), json_decoder<records::TokenResponse>());
}

Result<records::TokenResponse> refresh_tokens(const ApiClient& client, std::string_view refresh_token) {
  auto request = client.request("POST", "/api/auth/refresh");
  json::ObjectWriter writer;
  writer.string("refreshToken", refresh_token);
  write_credentials_body(request, writer);
  return send_and_read<records::TokenResponse>(std::move(request));
}

Result<records::KeyMaterial> get_key_material(const ApiClient& client, std::string_view access_token) {
  return send<get_json>(client, "/api/account/key-material", access_token, {},
                        json_decoder<records::KeyMaterial>());
}

}  // namespace korvella::api
