/*
 * Covers the path of an encrypted organization name from sealing to display. SetUp seals "Acme"
 * under a content key derived from organization key 0x01; the tests open it through the session's
 * grants or with a key given directly, then build the JSON view with and without a name.
 */
#include "core/organizations/org_names.hpp"

#include <gtest/gtest.h>

#include "crypto/org_keys.hpp"
#include "records/org_content.hpp"
#include "support/fake_service.hpp"
#include "support/project_fixtures.hpp"

namespace korvella::core::organizations {
namespace {

using namespace testing;

struct OrgNames : ::testing::Test {
  FakeService service;
  TestAccount me = make_account(0x11);
  session::Session session = session_for(service, me.dek, me.wrapped_identity);
  records::Organization org;

  void SetUp() override {
    org.id = "o1";
    org.owner_user_id = "owner-1";
    org.current_org_key_epoch = 1;
    const auto content_key = crypto::derive_org_content_key(key_of(0x01));
    // The seal takes the organization id and epoch too, so these must equal org.id and
    // current_org_key_epoch for the name to open.
    org.encrypted_name = *records::seal_org_name("Acme", *content_key, "o1", 1);
  }
};

TEST_F(OrgNames, AnAdminReadsTheNameAMemberGetsNoneAndNoError) {
  serve_org(service, me, org_json("o1", 1), {{1, 0x01}});
  EXPECT_EQ(open_org_name(session, org)->view(), "Acme");
  EXPECT_EQ(open_org_name_with_key(org, key_of(0x01))->view(), "Acme");
  EXPECT_FALSE(open_org_name_with_key(org, key_of(0x02)));
  org.id = "o2";  // the name is bound to its organization
  EXPECT_FALSE(open_org_name_with_key(org, key_of(0x01)));

  // With no grants there is no key to try, and the result is simply empty.
  serve_org(service, me, org_json("o1", 1), {});
  org.id = "o1";
  EXPECT_FALSE(open_org_name(session, org));
}

TEST_F(OrgNames, TheViewPrintsItsKeysInByteOrderAndMarksAMissingName) {
  org.avatar_color = "teal";
  const auto unnamed = organization_view(org, std::nullopt, false);
  // '_' (0x5F) sorts before the lower-case letters, which puts "__undecryptable" first. Unset
  // fields are printed as null, not left out.
  EXPECT_EQ(unnamed.dump(),
            R"({"__undecryptable":["name"],"avatarColor":"teal","avatarGlyph":null,"createdAt":null,"id":"o1",)"
            R"("isOwner":false,"keyEpoch":1,"name":null,"ownerUserId":"owner-1"})");
  const auto named = organization_view(org, SecretString("Acme"), true);
  EXPECT_FALSE(named.contains("__undecryptable"));
  EXPECT_EQ(named.at("name"), "Acme");
  EXPECT_EQ(named.at("isOwner"), true);
}

}  // namespace
}  // namespace korvella::core::organizations
