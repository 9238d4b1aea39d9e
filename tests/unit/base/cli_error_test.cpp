/*
 * Checks the error type that wraps failures of several kinds: its display text, its debug form and
 * the crypto error it may carry inside. Most kinds put a prefix before the message, while a
 * verbatim refusal is shown exactly as given. A crypto error converts implicitly into the wider
 * type, both in the case table and through TRY_ASSIGN, and stays reachable through source().
 */
#include "base/cli_error.hpp"

#include <gtest/gtest.h>

#include "base/try.hpp"

namespace korvella {
namespace {

TEST(CliError, DisplayTexts) {
  struct Case {
    CliError error;
    const char* text;
  };
  const Case cases[] = {
      {CryptoError::format("key must be 32 bytes"), "crypto error: malformed data: key must be 32 bytes"},
      {CryptoError::auth(), "crypto error: authentication failed (wrong key, wrong AAD, or tampered data)"},
      {CliError::http("timed out"), "http error: timed out"},
      {CliError::api(404, "task x not found"), "api error 404: task x not found"},
      {CliError::unauthorized(), "could not unlock: invalid credentials or unreadable key material"},
      {CliError::config(""), "configuration error: "},
      {CliError::json("eof"), "json error: eof"},
      {CliError::refused("client too old"), "refused: client too old"},
      {CliError::refused_verbatim("the service moved on; nothing was changed"),
       "the service moved on; nothing was changed"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.text);
  EXPECT_EQ(CliError::unauthorized().display().size(), 64u);
}

TEST(CliError, SourceIsTheInnerCryptoErrorOnly) {
  CliError wrapped = CryptoError::empty_aad();
  // source() is a pointer that is null when no crypto error lies underneath, so it is asserted
  // before it is dereferenced.
  ASSERT_NE(wrapped.source(), nullptr);
  EXPECT_EQ(wrapped.source()->kind(), CryptoError::Kind::EmptyAad);
  EXPECT_EQ(CliError::config("x").source(), nullptr);
}

TEST(CliError, DebugForms) {
  EXPECT_EQ(CliError(CryptoError::kdf("m")).debug(), "Crypto(Kdf(\"m\"))");
  EXPECT_EQ(CliError::api(409, "c").debug(), "Api { status: 409, message: \"c\" }");
  EXPECT_EQ(CliError::unauthorized().debug(), "Unauthorized");
}

CryptoResult<int> fails() { return std::unexpected(CryptoError::auth()); }

Result<int> propagates() {
  // On failure the macro returns from this function at once, so v + 1 is not reached and the
  // caller gets the error converted to CliError.
  TRY_ASSIGN(int v, fails());
  return v + 1;
}

TEST(CliError, TryWrapsACryptoErrorUnchanged) {
  auto r = propagates();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), CliError::Kind::Crypto);
  EXPECT_EQ(r.error().source()->kind(), CryptoError::Kind::Auth);
}

}  // namespace
}  // namespace korvella
