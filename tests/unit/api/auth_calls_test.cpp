/*
 * Runs the account calls (prelogin, login, token refresh, key material) against a loopback server
 * and checks both what was sent and what was decoded. exchange() plays scripted replies to one
 * call and returns the received requests, while the call stores its own result in a captured
 * variable. Prelogin, login and refresh must go out without an Authorization header; key material
 * needs the bearer token. Login alone keeps a longer error text for status 403.
 */
#include "api/auth_calls.hpp"

#include <gtest/gtest.h>

#include "support/api_fakes.hpp"
#include "support/loopback_server.hpp"

namespace korvella::api {
namespace {

using testing::FakeRetryTiming;
using testing::in_order;
using testing::LoopbackServer;
using testing::reply;
using testing::ScriptedReply;

// Comes on top of the limit: a message cut at 400 or 8192 characters has this one more.
const std::string k_auth_ellipsis = "\xE2\x80\xA6";
// A complete token record; the refresh test shows that decoding fails when refreshToken is left
// out.
const char* k_tokens = R"({"tokenType":"bearer","accessToken":"acc","expiresIn":900,"refreshToken":"ref"})";
const char* k_prelogin = R"({"authSalt":"c2FsdA==","kdfAlgorithm":1,"kdfMemLimit":65536,"kdfOpsLimit":2})";
// Has no entry for wrapped_x25519_sk, so the record must be readable without it.
const char* k_key_material =
    R"({"schemeVersion":2,"kdfAlgorithm":1,"kdfMemLimit":65536,"kdfOpsLimit":2,"saltPw":"s","wrappedDekPw":"w",)"
    R"("saltRk":"r","wrappedDekRk":"k"})";

// Runs one call against a server with the given replies; gives what it sent.
template <class Call>
std::vector<testing::ReceivedRequest> exchange(std::vector<ScriptedReply> replies, Call&& call) {
  // The server and client live only as long as this function, so the requests are returned by
  // value and the call must finish its work before it returns.
  LoopbackServer server(in_order(std::move(replies)));
  FakeRetryTiming timing;
  auto client = testing::test_client(server.base_url(), timing);
  call(client);
  return server.requests();
}

TEST(Prelogin, SendsTheEmailFormEncodedWithoutAuthorization) {
  // Starts as an error so that a call that was not run, or did not store its result, fails the
  // test instead of passing for a success.
  Result<records::PreloginResponse> got = std::unexpected(CliError::config("not called"));
  auto sent =
      exchange({reply(200, k_prelogin)}, [&](const ApiClient& c) { got = prelogin(c, "a+b c@example.com"); });
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(got->auth_salt, "c2FsdA==");
  EXPECT_EQ(got->kdf_mem_limit, 65536u);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  // The email goes into the query form-encoded: "+" becomes %2B, the space becomes "+" and "@"
  // becomes %40. A bare "+" would be read back as a space.
  EXPECT_EQ(sent[0].target, "/api/auth/prelogin?email=a%2Bb+c%40example.com");
  EXPECT_EQ(sent[0].header_count("Authorization"), 0u);
}

TEST(Login, PostsTheCredentialsAndTheHumanCheckTokenWhenGiven) {
  struct Case {
    std::optional<SecretString> token;
    std::size_t headers;
  };
  // Whether a token was given decides, not its content: an empty one is still sent as a header
  // with an empty value.
  const Case cases[] = {{std::nullopt, 0}, {SecretString("turnstile-1"), 1}, {SecretString(""), 1}};
  for (const auto& c : cases) {
    Result<records::TokenResponse> got = std::unexpected(CliError::config("not called"));
    auto sent = exchange({reply(200, k_tokens)}, [&](const ApiClient& client) {
      got = login(client, "ann@example.com", "s3cr\"et", c.token);
    });
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(got->access_token.view(), "acc");
    EXPECT_EQ(got->refresh_token.view(), "ref");
    EXPECT_EQ(got->expires_in, 900u);
    ASSERT_EQ(sent.size(), 1u);
    const auto& r = sent[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/api/auth/login");
    // Compared as exact text, so the order of the fields counts, and the quote inside the secret
    // must arrive escaped.
    EXPECT_EQ(r.body, R"({"email":"ann@example.com","authSecret":"s3cr\"et"})");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.header_count("Authorization"), 0u);
    EXPECT_EQ(r.header_count("X-Turnstile-Token"), c.headers);
    EXPECT_EQ(r.header("X-Turnstile-Token"),
              c.token ? std::optional<std::string>(std::string(c.token->view())) : std::nullopt);
  }
}

TEST(Login, KeepsUpTo8192CharactersOfA403AndCutsOtherErrorsAt400) {
  struct Case {
    int status;
    std::string body;
    std::string message;
  };
  // For 403, 10000 characters are cut to 8192 plus the ellipsis, and exactly 8192 pass uncut. A
  // 401 has the usual limit, so 500 become 400 plus the ellipsis.
  const Case cases[] = {
      {403, std::string(10000, 'c'), std::string(8192, 'c') + k_auth_ellipsis},
      {403, std::string(8192, 'c'), std::string(8192, 'c')},
      {401, std::string(500, 'u'), std::string(400, 'u') + k_auth_ellipsis},
  };
  for (const auto& c : cases) {
    Result<records::TokenResponse> got = std::unexpected(CliError::config("not called"));
    exchange({reply(c.status, c.body)},
             [&](const ApiClient& client) { got = login(client, "a", "s", std::nullopt); });
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().is_api_status(static_cast<std::uint16_t>(c.status)));
    EXPECT_EQ(got.error().message(), c.message);
  }
  ScriptedReply broken = reply(403, "partial");
  // Announces 9000 bytes but sends the 7 of "partial", so the body breaks off. The status survives
  // and the message is empty.
  broken.announced_length = 9000;
  Result<records::TokenResponse> got = std::unexpected(CliError::config("not called"));
  exchange({broken}, [&](const ApiClient& client) { got = login(client, "a", "s", std::nullopt); });
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().is_api_status(403));
  EXPECT_EQ(got.error().message(), "");
}

TEST(AuthCalls, A403ElsewhereIsCutAt400) {
  const std::string long_body(1000, 'f');
  // A generic lambda, since each call returns a different result type. A failing ASSERT leaves
  // only this lambda, so the remaining calls are still checked.
  auto check = [&](auto call) {
    LoopbackServer server(in_order({reply(403, long_body)}));
    FakeRetryTiming timing;
    auto client = testing::test_client(server.base_url(), timing);
    auto r = call(client);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is_api_status(403));
    EXPECT_EQ(r.error().message(), std::string(400, 'f') + k_auth_ellipsis);
  };
  // Between them these cover a query, a JSON body and a bearer request; none gets the longer limit
  // that login has.
  check([](const ApiClient& c) { return prelogin(c, "a"); });
  check([](const ApiClient& c) { return refresh_tokens(c, "r"); });
  check([](const ApiClient& c) { return get_key_material(c, "acc"); });
}

TEST(RefreshTokens, PostsTheRefreshTokenWithoutAuthorization) {
  Result<records::TokenResponse> got = std::unexpected(CliError::config("not called"));
  auto sent = exchange({reply(200, k_tokens)}, [&](const ApiClient& c) { got = refresh_tokens(c, "ref-0"); });
  ASSERT_TRUE(got);
  EXPECT_EQ(got->token_type, "bearer");
  EXPECT_EQ(sent.at(0).body, R"({"refreshToken":"ref-0"})");
  EXPECT_EQ(sent.at(0).header_count("Authorization"), 0u);

  // got still holds the success from above, so the failure checked here must come from this second
  // reply, which lacks refreshToken.
  exchange({reply(200, R"({"tokenType":"b","accessToken":"a","expiresIn":1})")},
           [&](const ApiClient& c) { got = refresh_tokens(c, "ref-0"); });
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().display(), "json error: error decoding response body");
}

TEST(GetKeyMaterial, SendsTheBearerTokenAndReadsTheRecord) {
  Result<records::KeyMaterial> got = std::unexpected(CliError::config("not called"));
  // The 429 is not handed to the caller: the request is sent again and the second reply is the one
  // decoded. The checks on sent[1] show that the repeat still carries the path and the token.
  auto sent = exchange({reply(429, "", {{"Retry-After", "1"}}), reply(200, k_key_material)},
                       [&](const ApiClient& c) { got = get_key_material(c, "acc-1"); });
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(got->wrapped_dek_pw, "w");
  // A field missing from the reply becomes nullopt here, where a missing refreshToken fails the
  // decoding.
  EXPECT_EQ(got->wrapped_x25519_sk, std::nullopt);
  ASSERT_EQ(sent.size(), 2u);  // the 429 was waited out
  EXPECT_EQ(sent[1].target, "/api/account/key-material");
  EXPECT_EQ(sent[1].header("Authorization"), "Bearer acc-1");
}

TEST(AuthCalls, AHeaderValueWithALineBreakIsNeverSent) {
  Result<records::TokenResponse> got = std::unexpected(CliError::config("not called"));
  // CR LF would end the header and begin a second one. The call fails with kind Http, and the
  // reply waiting on the server stays unused.
  auto sent = exchange({reply(200, k_tokens)}, [&](const ApiClient& c) {
    got = login(c, "a", "s", SecretString("tok\r\nX-Injected: 1"));
  });
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), CliError::Kind::Http);
  EXPECT_TRUE(sent.empty());
}

}  // namespace
}  // namespace korvella::api
