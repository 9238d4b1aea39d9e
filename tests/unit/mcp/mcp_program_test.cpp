/*
 * Runs the program's entry function inside the test process and checks its exit status and the
 * text it writes to the error stream. Each test passes its arguments through run, which hands back
 * both as one Outcome. The last test also opens the credential store itself, to see that the
 * password really arrived there.
 */
#include "mcp/mcp_program.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>

#include "session/credential_store_factory.hpp"
#include "support/scoped_env.hpp"

namespace korvella::mcp {
namespace {

struct Outcome {
  int status;
  std::string err;
};

// The arguments start with the first real one; no program name goes before them.
Outcome run(std::vector<std::string> args) {
  std::ostringstream err;
  const int status = mcp_server_main(args, err);
  return {status, err.str()};
}

TEST(McpProgram, VersionAndHelpNeedNoConfigurationAndGoToStandardError) {
  for (const char* flag : {"-V", "--version"}) {
    const Outcome r = run({flag, "ignored"});
    EXPECT_EQ(r.status, 0);
    // The pattern must match the whole text, so the version stands alone on one line and the extra
    // argument "ignored" leaves no trace in it.
    EXPECT_TRUE(std::regex_match(r.err, std::regex(R"(korvella-mcp 0\.1\.68 \([0-9a-f]{12}, [0-9TZ:-]{20}\)\n)")))
        << r.err;
  }
  const Outcome help = run({"--help", "whatever"});
  EXPECT_EQ(help.status, 0);
  std::istringstream lines(help.err);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  ASSERT_EQ(got.size(), 12u);
  EXPECT_EQ(got[0], "Usage:");
  EXPECT_EQ(got[2], "  korvella-mcp store-password");
  EXPECT_EQ(got[3], "");
  EXPECT_EQ(got[7], "Environment:");
  for (std::size_t i = 8; i < 12; ++i) {
    EXPECT_EQ(got[i].substr(0, 2), "  ");
    // Indexes count from 0, so column 27 is index 26. The name in the last line has 22 characters:
    // 2 spaces, 22 characters and 2 more spaces fill indexes 0 to 25.
    EXPECT_NE(got[i][26], ' ') << "descriptions begin in column 27: " << got[i];
    EXPECT_EQ(got[i][25], ' ');
  }
  EXPECT_EQ(got[11], "  KORVELLA_AGENT_PROFILE  run as this agent id (token + key from keychain; no password)");
  EXPECT_EQ(run({"-h"}).err, help.err);
}

// Flags are matched with their case, so "-v" is not "-V", and an empty argument is refused like a
// wrong word instead of counting as none.
TEST(McpProgram, AnyOtherFirstArgumentIsRefused) {
  for (const char* arg : {"-v", "--Version", "serve", ""}) {
    const Outcome r = run({arg});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Custom { kind: InvalidInput, error: \"unknown korvella-mcp argument: " + std::string(arg) +
                         "\" }\n");
  }
}

// Runs only beside a keyring daemon (the secret_service test of CTest): the
// Secret Service keeps the password, and the line says the OS keychain.
TEST(McpProgramKeyringDaemon, StorePasswordSaysTheOsKeychain) {
  if (std::getenv("KORVELLA_TEST_SECRET_SERVICE") == nullptr) GTEST_SKIP() << "needs a keyring daemon";
  const std::string email = "store-password@korvella.example";
  const korvella::testing::ScopedEnv store_choice("KORVELLA_CREDENTIAL_STORE", std::nullopt);
  const korvella::testing::ScopedEnv account("KORVELLA_EMAIL", email);
  const korvella::testing::ScopedEnv password("KORVELLA_PASSWORD", "kept in the keyring");
  const Outcome r = run({"store-password"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "korvella-mcp: stored account password in the OS keychain for " + email + "\n");
  auto store = session::open_credential_store();
  ASSERT_TRUE(store) << store.error().display();
  const auto stored = (*store)->read("korvella-mcp", email);
  // Both layers of the result must be filled before the view below reaches through them.
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->view(), "kept in the keyring");
  EXPECT_TRUE((*store)->erase("korvella-mcp", email));
}

}  // namespace
}  // namespace korvella::mcp
