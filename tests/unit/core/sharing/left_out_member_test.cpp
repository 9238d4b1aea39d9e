#include "core/sharing/left_out_member.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "core/trust/trust_files.hpp"
#include "crypto/base64.hpp"
#include "crypto/key_fingerprint.hpp"
#include "support/trust_folder.hpp"

namespace korvella::core::sharing {
namespace {

using namespace korvella::testing;

std::string b64(std::uint8_t fill) { return crypto::encode_base64(key_of(fill)); }
std::string fingerprint(std::uint8_t fill) { return crypto::key_fingerprint(key_of(fill)); }

// Tess's names as this machine pinned them: the account's key, every address
// pinned at her account (an older one too), and the key pinned under one of
// her addresses at another account (made again since). Someone else's pin is
// none of hers.
struct LeftOutMemberPins : TrustFolderTest {};

TEST_F(LeftOutMemberPins, TheMemberIsKnownByEveryAddressAndKeyPinnedForThem) {
  std::ofstream(dir.path() / trust::k_peer_keys_file.name)
      << "u-tess sealing:" << b64(0x41) << " signing:" << b64(0x51) << "\n"
      << "email:old@x account:u-tess sealing:" << b64(0x41) << " signing:" << b64(0x51) << "\n"
      << "email:tess@x account:u-again sealing:" << b64(0x42) << " signing:" << b64(0x52) << "\n"
      << "email:vic@x account:u-vic sealing:" << b64(0x43) << " signing:" << b64(0x53) << "\n";
  trust::TrustState trust(session);
  const std::string emails[] = {" Tess@X"};
  const auto tess = left_out_member(trust, "user", "u-tess", emails);
  ASSERT_TRUE(tess) << tess.error().display();
  EXPECT_EQ(tess->emails, (std::vector<std::string>{"tess@x", "old@x"}));
  EXPECT_EQ(tess->key_fingerprints, (std::vector<std::string>{fingerprint(0x41), fingerprint(0x42)}));
  EXPECT_TRUE(is_their_key(*tess, fingerprint(0x42)));
  EXPECT_FALSE(is_their_key(*tess, fingerprint(0x43)));
}

// Which grants are theirs, which name them under another id, and which are
// someone else's.
TEST(LeftOutMember, AGrantIsTheirsByIdOrNamesThemByAddress) {
  const LeftOutMember tess{"user", "u-tess", {"tess@x"}, {}};
  const LeftOutMember agent{"agent", "a-1", {}, {}};
  const LeftOutMember members[] = {tess, agent};
  struct Case {
    std::string_view name;
    std::string type, user_id;
    std::optional<std::string> email;
    bool held, named;
  };
  const Case cases[] = {
      {"her own grant", "user", "u-tess", "tess@x", true, false},
      {"her address under another id", "user", "u-other", " TESS@x", false, true},
      {"someone else", "user", "u-vic", "vic@x", false, false},
      {"the agent's own", "agent", "a-1", std::nullopt, true, false},
      {"another agent", "agent", "a-2", std::nullopt, false, false},
      {"a person with the agent's id", "user", "a-1", "x@x", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    records::ShareGrant grant;
    grant.id = "g";
    grant.member_type = c.type;
    grant.member_user_id = c.user_id;
    grant.member_email = c.email;
    EXPECT_EQ(holder_of(members, grant) != nullptr, c.held);
    EXPECT_EQ(named_by_other_id(members, grant) != nullptr, c.named);
  }
}

}  // namespace
}  // namespace korvella::core::sharing
