/*
 * Seals an organization key to an admin's published X25519 key and checks both ends of that step.
 * The first test goes full circle: the blob from seal_admin_org_key_grant is served back by the
 * fake service, and open_org_key must return the same private key. The second test separates two
 * ways a published key can be bad, by the kind of error each gives.
 */
#include "core/organizations/org_admin_grant.hpp"

#include <gtest/gtest.h>

#include "core/organizations/org_key.hpp"
#include "support/fake_service.hpp"
#include "support/project_fixtures.hpp"

namespace korvella::core::organizations {
namespace {

using namespace testing;

TEST(SealAdminOrgKeyGrant, TheAdminOpensTheGrantItNames) {
  FakeService service;
  const auto admin = make_account(0x11);
  auto session = session_for(service, admin.dek, admin.wrapped_identity);
  const auto grant = seal_admin_org_key_grant(key_of(0x0A), 4, "u-admin", "pk-7", admin.x25519_public_key);
  ASSERT_TRUE(grant) << grant.error().display();
  EXPECT_EQ(grant->kind, "AdminSeal");
  EXPECT_EQ(grant->grantee_user_id, "u-admin");
  EXPECT_EQ(grant->member_public_key_id, "pk-7");
  EXPECT_EQ(grant->key_epoch, 4);

  // Served back as that admin's grant, it opens to the same key.
  service.on_json("GET", "/api/orgs/o1/key-grants",
                  {{"grants", {{{"kind", "AdminSeal"}, {"sealedBlob", grant->sealed_blob}, {"keyEpoch", 4}}}}});
  records::Organization org;
  org.id = "o1";
  // Has to match the grant's keyEpoch of 4: a grant for an older epoch does not count as the
  // current key.
  org.current_org_key_epoch = 4;
  const auto opened = open_org_key(session, org);
  ASSERT_TRUE(opened) << opened.error().display();
  EXPECT_EQ(opened->private_key, key_of(0x0A));
}

TEST(SealAdminOrgKeyGrant, AMalformedPublishedKeyIsRefusedAWrongSizeIsACryptoError) {
  const auto refused = seal_admin_org_key_grant(key_of(0x0A), 0, "u", "pk", "not base64!");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), CliError::Kind::Refused);
  EXPECT_TRUE(refused.error().message().starts_with("malformed published sharing key: ")) << refused.error().message();

  // "AAAA" is valid base64 for three zero bytes, so it gets through decoding and fails on its
  // length: an X25519 key has 32 bytes.
  const auto wrong_size = seal_admin_org_key_grant(key_of(0x0A), 0, "u", "pk", "AAAA");
  ASSERT_FALSE(wrong_size);
  EXPECT_EQ(wrong_size.error().kind(), CliError::Kind::Crypto);
}

}  // namespace
}  // namespace korvella::core::organizations
