#include "core/trust/key_warnings.hpp"

#include <gtest/gtest.h>

#include "support/trust_folder.hpp"

namespace korvella::core::trust {
namespace {

using namespace testing;

struct KeyWarnings : TrustFolderTest {};

// Said once on standard error and kept once, in order, for the command that
// said it; an inner command keeps its own, and with none nothing is kept.
TEST_F(KeyWarnings, EachIsSaidOnceAndKeptByTheCommandThatSaidIt) {
  const CommandTrust command;
  const CommandWarnings outer;
  TrustState trust(session);
  ::testing::internal::CaptureStderr();
  warn_once(trust, "key A used");
  {
    const CommandTrust inner_command;
    const CommandWarnings inner;
    TrustState inner_trust(session);
    warn_once(inner_trust, "key B used");
    EXPECT_EQ(inner.warnings(), std::vector<std::string>{"key B used"});
  }
  warn_once(trust, "key C used");
  warn_once(trust, "key A used");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "korvella: warning: key A used\nkorvella: warning: key B used\nkorvella: warning: key C used\n");
  EXPECT_EQ(outer.warnings(), (std::vector<std::string>{"key A used", "key C used"}));
}

TEST_F(KeyWarnings, WithoutACommandToKeepThemTheyAreOnlySaid) {
  TrustState trust(session);
  ::testing::internal::CaptureStderr();
  warn_once(trust, "key A used");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "korvella: warning: key A used\n");
  const CommandWarnings later;
  EXPECT_TRUE(later.warnings().empty());
}

}  // namespace
}  // namespace korvella::core::trust
