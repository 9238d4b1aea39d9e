/*
 * Checks how the API address, the email and the agent profile are each picked from flags,
 * environment and, for the first two, the saved profile. A blank value at one step counts as
 * absent and the next is tried, but a value that is picked keeps its blanks.
 * resolve_account_context puts the steps together: it takes the profile from the store, trims the
 * address, and fails when no email is found.
 */
#include "session/account_resolution.hpp"

#include <gtest/gtest.h>

#include "base/build_info.hpp"
#include "session/recording_store.hpp"
#include "support/memory_credential_store.hpp"
#include "support/scoped_env.hpp"

namespace korvella::session {
namespace {

using testing::RecordingStore;
using korvella::testing::ScopedEnv;

// The arguments are three optional strings in the field order of AccountFlags, so the compiler
// does not notice a swap; {} leaves one out.
AccountFlags flags(std::optional<std::string> api_url, std::optional<std::string> email,
                   std::optional<std::string> agent) {
  return AccountFlags{std::move(api_url), std::move(email), std::move(agent)};
}

// Unsets the three variables for as long as the object lives. Each test declares it first, so a
// ScopedEnv made later in the test is destroyed before it and the changes are undone in reverse
// order.
struct CleanEnv {
  ScopedEnv api_url{"KORVELLA_API_URL", std::nullopt};
  ScopedEnv email{"KORVELLA_EMAIL", std::nullopt};
  ScopedEnv agent{"KORVELLA_AGENT_PROFILE", std::nullopt};
};

TEST(ResolveAccount, FlagThenEnvironmentThenProfileThenDefault) {
  const CleanEnv clean;
  const Profile profile{"p@example.com", "https://profile.example/"};
  EXPECT_EQ(resolve_api_url({}, std::nullopt), build::k_default_api_url);
  // The trailing slash stays at this step; resolve_account_context is what trims it.
  EXPECT_EQ(resolve_api_url({}, profile), "https://profile.example/");
  {
    ScopedEnv env("KORVELLA_API_URL", "https://env.example");
    EXPECT_EQ(resolve_api_url({}, profile), "https://env.example");
    EXPECT_EQ(resolve_api_url(flags("https://flag.example", {}, {}), profile), "https://flag.example");
    EXPECT_EQ(resolve_api_url(flags(" \t", {}, {}), profile), "https://env.example");
  }
  EXPECT_EQ(resolve_account_email({}, std::nullopt), std::nullopt);
  EXPECT_EQ(resolve_account_email({}, profile), "p@example.com");
  ScopedEnv env("KORVELLA_EMAIL", "  e@example.com ");
  EXPECT_EQ(resolve_account_email({}, profile), "  e@example.com ");  // blanks kept
  EXPECT_EQ(resolve_account_email(flags({}, "   ", {}), profile), "  e@example.com ");
  EXPECT_EQ(resolve_account_email(flags({}, " f@example.com", {}), profile), " f@example.com");
}

TEST(ResolveAccount, BlankEnvironmentCountsAsAbsent) {
  const CleanEnv clean;
  // U+3000 takes three bytes in UTF-8, so a check for ASCII blanks alone would take this value for
  // an email.
  ScopedEnv env("KORVELLA_EMAIL", "\u3000");  // an ideographic space is white space too
  EXPECT_EQ(resolve_account_email({}, Profile{"p@example.com", "u"}), "p@example.com");
}

TEST(ResolveAccountContext, UsesTheSavedProfileAndTrimsTheUrl) {
  const CleanEnv clean;
  RecordingStore store;
  const auto none = resolve_account_context({}, store);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind(), CliError::Kind::Config);
  EXPECT_EQ(none.error().message(),
            "no account configured: run `korvella auth login` (or pass --email / set KORVELLA_EMAIL)");

  ASSERT_TRUE(save_profile(store, Profile{"p@example.com", "https://profile.example///"}));
  const auto context = resolve_account_context({}, store);
  ASSERT_TRUE(context);
  EXPECT_EQ(context->email, "p@example.com");
  EXPECT_EQ(context->api_url, "https://profile.example");
}

TEST(ResolveAccountContext, AStoreThatFailsIsNamedOnlyWhenNoAccountIsFound) {
  const CleanEnv clean;
  korvella::testing::MemoryCredentialStore store;
  // Loading the profile now fails, and with flags and environment empty too, the store's own text
  // ends up in the message.
  store.fail_with(platform::store_failure("read entry-1: Input/output error"));
  const auto none = resolve_account_context({}, store);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind(), CliError::Kind::Config);
  EXPECT_EQ(none.error().message(),
            "no account configured: run `korvella auth login` (or pass --email / set KORVELLA_EMAIL); the "
            "credential store (memory store) could not be read: Platform secure storage failure: read "
            "entry-1: Input/output error");
  // The account named elsewhere needs no profile: the failing store stops nothing.
  const auto named = resolve_account_context(flags("https://flag.example/", "f@example.com", {}), store);
  ASSERT_TRUE(named) << named.error().display();
  EXPECT_EQ(named->email, "f@example.com");
}

// resolve_agent_profile takes the flags alone, with no profile or store to fall back on, so
// without flag and variable it gives no value.
TEST(ResolveAgentProfile, FlagThenEnvironmentNeverTheProfile) {
  const CleanEnv clean;
  EXPECT_EQ(resolve_agent_profile({}), std::nullopt);
  ScopedEnv env("KORVELLA_AGENT_PROFILE", "agent-env");
  EXPECT_EQ(resolve_agent_profile({}), "agent-env");
  EXPECT_EQ(resolve_agent_profile(flags({}, {}, "agent-flag")), "agent-flag");
  EXPECT_EQ(resolve_agent_profile(flags({}, {}, "")), "agent-env");
}

}  // namespace
}  // namespace korvella::session
