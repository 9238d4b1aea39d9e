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

// Of a resource's live grants, those naming Tess under another id by her
// address, or by an address the service looks up to her pinned key; her own,
// other resources', ended grants and other people's are not, and nothing
// looked up is pinned.
TEST_F(LeftOutMemberPins, TheGrantsWithheldAreThoseNamingThemByAddressOrKey) {
  const TestAccount tess = make_account(0x44);
  const TestAccount vic = make_account(0x33);
  const auto publish = [&](std::string_view name, const TestAccount& account) {
    service.on_json("GET", "/api/sharing/keys/lookup?email=" + std::string(name) + "%40x",
                    {{"userId", "u-" + std::string(name)},
                     {"id", "k-" + std::string(name)},
                     {"x25519PublicKey", account.x25519_public_key},
                     {"ed25519PublicKey", account.ed25519_public_key},
                     {"createdAt", "2026-01-01T00:00:00Z"}});
  };
  publish("vic", vic);
  publish("other", tess);
  const auto grant = [](std::string id, std::string resource, std::string email, std::string user,
                        std::string status = "accepted") {
    records::ShareGrant g;
    g.id = std::move(id);
    g.resource_id = std::move(resource);
    g.resource_kind = "project";
    g.status = std::move(status);
    g.direction = "outgoing";
    g.member_type = "user";
    g.member_email = std::move(email);
    g.member_user_id = std::move(user);
    return g;
  };
  const std::vector<records::ShareGrant> grants = {
      grant("own", "p1", "tess@x", "u-tess"),        grant("alias", "p1", "TESS@x", "u-alias", "pending"),
      grant("by-key", "p1", "other@x", "u-other"),   grant("vic", "p1", "vic@x", "u-vic"),
      grant("elsewhere", "p2", "tess@x", "u-alias"), grant("ended", "p1", "tess@x", "u-old", "declined")};
  const LeftOutMember left_out{"user",
                               "u-tess",
                               {"tess@x"},
                               {crypto::key_fingerprint(*crypto::decode_base64(tess.x25519_public_key))}};
  const auto withheld = withheld_among(session, grants, "p1", "project", std::span(&left_out, 1));
  ASSERT_TRUE(withheld) << withheld.error().display();
  std::vector<std::pair<std::string, WithheldGrant::By>> found;
  for (const auto& g : *withheld) found.emplace_back(g.grant_id, g.by);
  EXPECT_EQ(found, (std::vector<std::pair<std::string, WithheldGrant::By>>{
                       {"alias", WithheldGrant::By::address}, {"by-key", WithheldGrant::By::key}}));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / trust::k_peer_keys_file.name));
}

}  // namespace
}  // namespace korvella::core::sharing
