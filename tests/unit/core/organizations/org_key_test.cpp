/*
 * Follows an organization key from the grants the service lists to the key list kept in the
 * session. A lookup finds the organization by id, picks the AdminSeal grant of its current epoch,
 * opens it with the account's sharing identity and remembers the key. The fixture's session
 * carries that list, so the tests read it back through fills() to see what was added, in which
 * order, and that failed lookups add nothing.
 */
#include "core/organizations/org_key.hpp"

#include <gtest/gtest.h>

#include "support/fake_service.hpp"
#include "support/project_fixtures.hpp"

namespace korvella::core::organizations {
namespace {

using namespace testing;

TEST(CheckOrgKeyEpoch, TheByteRangeAndTheValueNamedWithItsSign) {
  EXPECT_EQ(check_org_key_epoch(0), std::uint8_t{0});
  EXPECT_EQ(check_org_key_epoch(255), std::uint8_t{255});
  // The nearest values outside the range on either side. Narrowed to a byte without the check, 256
  // would become epoch 0 and -1 would become 255, both of which are valid epochs.
  for (const auto& [epoch, text] : {std::pair{256, "256"}, std::pair{-1, "-1"}}) {
    const auto checked = check_org_key_epoch(epoch);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().display(),
              fmt::format("refused: organization key epoch {} is outside the supported 0..255 range", text));
  }
}

struct SessionOrgKeys : ::testing::Test {
  FakeService service;
  TestAccount me = make_account(0x11);
  // Built from service and me, so it must stay declared after them: members are initialised in
  // declaration order.
  session::Session session = session_for(service, me.dek, me.wrapped_identity);

  std::vector<std::uint8_t> fills() const {
    std::vector<std::uint8_t> out;
    // The first byte stands for the whole key, which is enough while each test key has its own
    // fill value.
    for (const auto& key : session.org_keys) out.push_back(key.at(0));
    return out;
  }
};

TEST_F(SessionOrgKeys, RememberKeepsOneCopyAndPreferMovesOrInsertsAtTheFront) {
  // The second 0xA is already in the list, so it is dropped and the first keeps its place.
  for (const std::uint8_t fill : {0xA, 0xB, 0xA, 0xC}) remember_org_key(session, key_of(fill));
  EXPECT_EQ(fills(), (std::vector<std::uint8_t>{0xA, 0xB, 0xC}));
  prefer_org_key(session, key_of(0xC));
  EXPECT_EQ(fills(), (std::vector<std::uint8_t>{0xC, 0xA, 0xB}));
  prefer_org_key(session, key_of(0xD));
  EXPECT_EQ(fills(), (std::vector<std::uint8_t>{0xD, 0xC, 0xA, 0xB}));
  // A key of another length is another key.
  remember_org_key(session, ByteView(key_of(0xD)).first(16));
  EXPECT_EQ(session.org_keys.size(), 5u);
}

TEST_F(SessionOrgKeys, TheCurrentAdminSealOpensAndIsRememberedOnce) {
  serve_org(service, me, org_json("o1", 2), {{1, 0x01}, {2, 0x02}});
  // The second round asks the service for both listings again, hence four calls, but finds its key
  // already in the session and adds no second copy.
  for (int i = 0; i < 2; ++i) {
    const auto found = org_for_session(session, "o1");
    ASSERT_TRUE(found) << found.error().display();
    EXPECT_EQ(found->org.current_org_key_epoch, 2);
    EXPECT_EQ(found->key.private_key, key_of(0x02));
  }
  EXPECT_EQ(fills(), std::vector<std::uint8_t>{0x02});
  EXPECT_EQ(service.calls(), (std::vector<std::string>{"GET /api/orgs/", "GET /api/orgs/o1/key-grants",
                                                       "GET /api/orgs/", "GET /api/orgs/o1/key-grants"}));
}

TEST_F(SessionOrgKeys, OlderEpochsOpenBesideTheCurrentOneAndOutOfRangeOnesAreSkipped) {
  // 300 and -1 do not fit the byte that keys by_epoch; cut down to one they would pass for epochs
  // 44 and 255. Skipping them leaves 0 and 2 without failing the call.
  serve_org(service, me, org_json("o1", 2), {{0, 0x10}, {2, 0x12}, {300, 0x13}, {-1, 0x14}});
  records::Organization record;
  record.id = "o1";
  record.current_org_key_epoch = 2;
  const auto keys = open_org_key_epochs(session, record);
  ASSERT_TRUE(keys) << keys.error().display();
  EXPECT_EQ(keys->current.private_key, key_of(0x12));
  ASSERT_EQ(keys->by_epoch.size(), 2u);
  EXPECT_EQ(keys->by_epoch.at(0), key_of(0x10));
  EXPECT_EQ(keys->by_epoch.at(2), key_of(0x12));
  EXPECT_EQ(fills(), std::vector<std::uint8_t>{0x12});  // only the current key joins the session
}

TEST_F(SessionOrgKeys, RefusalsOfTheLookupAndTheKey) {
  // Only an older epoch's grant: the same refusal as no grant at all.
  serve_org(service, me, org_json("o1", 3), {{2, 0x02}});
  auto found = org_for_session(session, "o1");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().display(),
            "refused: this account holds no current organization key; only an admin can run this");

  // The id is compared byte for byte.
  found = org_for_session(session, "O1");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().display(), "refused: the organization is unavailable to this session");

  // A grant sealed to someone else does not open: a crypto error.
  const auto other = make_account(0x22);
  // The epoch now matches, so the grant is chosen and the failure comes from opening it. That is
  // why this is a crypto error and not the refusal for a missing key.
  serve_org(service, other, org_json("o1", 3), {{3, 0x03}});
  found = org_for_session(session, "o1");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().kind(), CliError::Kind::Crypto);

  // Without a sharing identity nothing can be opened.
  auto bare = session_for(service, me.dek);
  found = org_for_session(bare, "o1");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().display(),
            "refused: the local sharing identity needed to open the organization key is unavailable");
  EXPECT_TRUE(session.org_keys.empty());
}

}  // namespace
}  // namespace korvella::core::organizations
