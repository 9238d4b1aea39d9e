#include "endpoints/sharing_identity.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "crypto/sharing_identity.hpp"
#include "support/endpoint_harness.hpp"
#include "support/loopback_server.hpp"
#include "support/sample_key_material.hpp"

namespace korvella::endpoints {
namespace {

using namespace testing;

constexpr std::string_view k_mine = "/api/sharing/keys/mine";
constexpr std::string_view k_keys = "/api/sharing/keys";
constexpr std::string_view k_material = "/api/account/key-material";

const SecretBytes& data_key() {
  static const SecretBytes key(32, 0x42);
  return key;
}

struct Identity {
  crypto::NewSharingIdentity created;
  SecretBytes ed25519_secret;
};

Identity identity_under(ByteView key) {
  auto created = crypto::generate_sharing_identity(key);
  EXPECT_TRUE(created);
  auto secrets = crypto::unwrap_identity_blob(created->wrapped_identity, key);
  EXPECT_TRUE(secrets);
  return {*created, std::move(secrets->ed25519_secret)};
}

std::string public_key_json(std::string_view id, std::string_view x25519, std::string_view ed25519) {
  return nlohmann::json{{"userId", "u1"},
                        {"id", id},
                        {"x25519PublicKey", x25519},
                        {"ed25519PublicKey", ed25519},
                        {"createdAt", "2026-01-05T00:00:00Z"}}
      .dump();
}

// Answers the three endpoints like the service: keys/mine from `published`
// (404 when empty), PUT keys stores what it is given, key material echoes.
// `failing` makes the endpoint of that path answer 500.
struct Service {
  std::optional<std::string> published;  // x25519 and ed25519 of the published key, as JSON
  std::string failing;
  std::unique_ptr<LoopbackServer> server;

  Service() {
    server = std::make_unique<LoopbackServer>([this](const ReceivedRequest& r) -> ScriptedReply {
      if (r.target == failing) return reply(500, "down");
      if (r.target == k_mine) return published ? reply(200, *published) : reply(404, "none");
      if (r.target == k_keys && r.method == "PUT") {
        const auto body = nlohmann::json::parse(r.body);
        published = public_key_json("pk-new", body.at("x25519PublicKey").get<std::string>(),
                                    body.at("ed25519PublicKey").get<std::string>());
        return reply(200, *published);
      }
      if (r.target == k_material && r.method == "PUT") return reply(200, r.body);
      return reply(400, "unexpected");
    });
  }

  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    for (const auto& r : server->requests()) out.push_back(r.method + " " + r.target);
    return out;
  }
};

struct Outcome {
  Result<SharingSigner> signer;
  std::vector<std::string> requests;
};

Outcome ensure(Service& service, ByteView key, std::optional<records::KeyMaterial>& material) {
  FakeRetryTiming timing;
  FakeTokenSession session(test_client(service.server->base_url(), timing));
  auto signer = ensure_sharing_identity(session, key, material);
  return {std::move(signer), service.requests()};
}

TEST(SharingIdentityProvisioning, AStoredAndPublishedIdentityAnswersAfterOneRead) {
  const Identity identity = identity_under(data_key());
  Service service;
  service.published =
      public_key_json("pk-1", identity.created.x25519_public_key, identity.created.ed25519_public_key);
  std::optional<records::KeyMaterial> material = key_material_without_identity();
  material->wrapped_x25519_sk = identity.created.wrapped_identity;
  const auto before = material;

  const Outcome run = ensure(service, data_key(), material);
  ASSERT_TRUE(run.signer) << describe_error(run.signer.error());
  EXPECT_EQ(run.signer->public_key_id, "pk-1");
  EXPECT_EQ(run.signer->signing_key, identity.ed25519_secret);
  EXPECT_EQ(run.requests, (std::vector<std::string>{"GET /api/sharing/keys/mine"}));
  EXPECT_EQ(material, before);
}

TEST(SharingIdentityProvisioning, APublishedKeyOfAnotherDeviceIsRefused) {
  const Identity identity = identity_under(data_key());
  const Identity other = identity_under(data_key());
  const std::pair<std::string, std::string> published[] = {
      {other.created.x25519_public_key, identity.created.ed25519_public_key},
      {identity.created.x25519_public_key, other.created.ed25519_public_key},
  };
  for (const auto& [x25519, ed25519] : published) {
    Service service;
    service.published = public_key_json("pk-1", x25519, ed25519);
    std::optional<records::KeyMaterial> material = key_material_without_identity();
    material->wrapped_x25519_sk = identity.created.wrapped_identity;
    const Outcome run = ensure(service, data_key(), material);
    ASSERT_FALSE(run.signer);
    EXPECT_EQ(
        describe_error(run.signer.error()),
        "error Refused the current published sharing key does not match this device's signing key; unlock on "
        "the device that completed the rotation");
    EXPECT_EQ(run.requests.size(), 1u);
  }
}

TEST(SharingIdentityProvisioning, AStoredButUnpublishedIdentityIsPublishedWithoutSignature) {
  const Identity identity = identity_under(data_key());
  Service service;
  std::optional<records::KeyMaterial> material = key_material_without_identity();
  material->wrapped_x25519_sk = identity.created.wrapped_identity;

  const Outcome run = ensure(service, data_key(), material);
  ASSERT_TRUE(run.signer) << describe_error(run.signer.error());
  EXPECT_EQ(run.signer->public_key_id, "pk-new");
  EXPECT_EQ(run.signer->signing_key, identity.ed25519_secret);
  EXPECT_EQ(run.requests, (std::vector<std::string>{"GET /api/sharing/keys/mine", "PUT /api/sharing/keys"}));
  EXPECT_EQ(service.server->requests()[1].body,
            R"({"x25519PublicKey":")" + identity.created.x25519_public_key + R"(","ed25519PublicKey":")" +
                identity.created.ed25519_public_key + R"("})");
}

TEST(SharingIdentityProvisioning, RefusalsComeBeforeAnyRequest) {
  const Identity foreign = identity_under(SecretBytes(32, 0x17));
  struct Case {
    std::string name;
    SecretBytes key;
    std::optional<records::KeyMaterial> material;
    std::string error;
  };
  std::optional<records::KeyMaterial> unopenable = key_material_without_identity();
  unopenable->wrapped_x25519_sk = foreign.created.wrapped_identity;
  Case cases[] = {
      {"agent without the account key",
       {},
       key_material_without_identity(),
       "error Refused sharing requires the account key; run as yourself (a scoped agent cannot own a "
       "resource to "
       "share)"},
      {"no key material", data_key(), std::nullopt,
       "error Refused no key material on this session; cannot provision a sharing identity"},
      {"an identity under another key", data_key(), unopenable, "error Unauthorized"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Service service;
    const Outcome run = ensure(service, c.key, c.material);
    ASSERT_FALSE(run.signer);
    EXPECT_EQ(describe_error(run.signer.error()), c.error);
    EXPECT_TRUE(run.requests.empty());
  }
}

TEST(SharingIdentityProvisioning, AFailedReadOfThePublishedKeyPublishesNothing) {
  const Identity identity = identity_under(data_key());
  Service service;
  service.failing = k_mine;
  std::optional<records::KeyMaterial> material = key_material_without_identity();
  material->wrapped_x25519_sk = identity.created.wrapped_identity;
  const Outcome run = ensure(service, data_key(), material);
  ASSERT_FALSE(run.signer);
  EXPECT_EQ(describe_error(run.signer.error()), "error Api 500 down");
  EXPECT_EQ(run.requests.size(), 1u);
}

TEST(SharingIdentityProvisioning, ANewIdentityIsStoredThenPublished) {
  Service service;
  std::optional<records::KeyMaterial> material = key_material_without_identity();
  const Outcome run = ensure(service, data_key(), material);
  ASSERT_TRUE(run.signer) << describe_error(run.signer.error());
  EXPECT_EQ(run.requests,
            (std::vector<std::string>{"PUT /api/account/key-material", "PUT /api/sharing/keys"}));

  // The key material sent is the session's with the new identity in it, and
  // the session now holds exactly what was stored.
  ASSERT_TRUE(material && material->wrapped_x25519_sk);
  records::KeyMaterial expected = key_material_without_identity();
  expected.wrapped_x25519_sk = material->wrapped_x25519_sk;
  EXPECT_EQ(*material, expected);
  const auto stored = nlohmann::json::parse(service.server->requests()[0].body);
  EXPECT_EQ(stored.at("wrappedX25519Sk"), *material->wrapped_x25519_sk);
  EXPECT_EQ(stored.at("saltPw"), "c2FsdA==");

  // What was published is the stored identity's, and the signer is its key.
  auto secrets = crypto::unwrap_identity_blob(*material->wrapped_x25519_sk, data_key());
  ASSERT_TRUE(secrets);
  auto device = crypto::sharing_public_keys(secrets->x25519_secret, secrets->ed25519_secret);
  ASSERT_TRUE(device);
  const auto published = nlohmann::json::parse(service.server->requests()[1].body);
  EXPECT_EQ(published, (nlohmann::json{{"x25519PublicKey", device->x25519_public_key},
                                       {"ed25519PublicKey", device->ed25519_public_key}}));
  EXPECT_EQ(run.signer->signing_key, secrets->ed25519_secret);
  EXPECT_EQ(run.signer->public_key_id, "pk-new");
}

// Stored first, a failed publish leaves nothing that members could seal to
// without its secret; the next call publishes the stored identity.
TEST(SharingIdentityProvisioning, AFailedPublishOfANewIdentityIsMadeUpByTheNextCall) {
  Service service;
  service.failing = k_keys;
  std::optional<records::KeyMaterial> material = key_material_without_identity();
  const Outcome failed = ensure(service, data_key(), material);
  ASSERT_FALSE(failed.signer);
  EXPECT_EQ(describe_error(failed.signer.error()), "error Api 500 down");
  ASSERT_TRUE(material && material->wrapped_x25519_sk);
  const std::string stored = *material->wrapped_x25519_sk;

  service.failing.clear();
  const Outcome retried = ensure(service, data_key(), material);
  ASSERT_TRUE(retried.signer) << describe_error(retried.signer.error());
  EXPECT_EQ(retried.requests,
            (std::vector<std::string>{"PUT /api/account/key-material", "PUT /api/sharing/keys",
                                      "GET /api/sharing/keys/mine", "PUT /api/sharing/keys"}));
  EXPECT_EQ(material->wrapped_x25519_sk, stored);
  auto secrets = crypto::unwrap_identity_blob(stored, data_key());
  ASSERT_TRUE(secrets);
  EXPECT_EQ(retried.signer->signing_key, secrets->ed25519_secret);
}

TEST(SharingIdentityProvisioning, AFailedStoreLeavesTheSessionAndTheServiceAsTheyWere) {
  Service service;
  service.failing = k_material;
  std::optional<records::KeyMaterial> material = key_material_without_identity();
  const Outcome run = ensure(service, data_key(), material);
  ASSERT_FALSE(run.signer);
  EXPECT_EQ(describe_error(run.signer.error()), "error Api 500 down");
  EXPECT_EQ(run.requests, (std::vector<std::string>{"PUT /api/account/key-material"}));
  EXPECT_EQ(material, key_material_without_identity());
  EXPECT_FALSE(service.published);
}

// After a login: only a read while the service publishes a key (another
// device's included: the login is no place to judge it); when it publishes
// none, the stored identity is published, or a new one stored and published.
TEST(PublishMissingSharingKey, ReadsFirstAndWritesOnlyWhatIsMissing) {
  const Identity identity = identity_under(data_key());
  const Identity other = identity_under(data_key());
  struct Case {
    const char* name;
    std::optional<std::string> published;
    bool stored_identity;
    std::string failing;
    std::vector<std::string> requests;
    std::string error;  // empty: it succeeds
  };
  const std::string mine = "GET /api/sharing/keys/mine";
  const Case cases[] = {
      {"published", public_key_json("pk-1", identity.created.x25519_public_key, identity.created.ed25519_public_key),
       true, "", {mine}, ""},
      {"another device's published",
       public_key_json("pk-1", other.created.x25519_public_key, other.created.ed25519_public_key), true, "", {mine},
       ""},
      {"stored, not published", std::nullopt, true, "", {mine, "PUT /api/sharing/keys"}, ""},
      {"neither", std::nullopt, false, "",
       {mine, "PUT /api/account/key-material", "PUT /api/sharing/keys"}, ""},
      {"the read fails", std::nullopt, false, std::string(k_mine), {mine}, "error Api 500 down"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Service service;
    service.published = c.published;
    service.failing = c.failing;
    std::optional<records::KeyMaterial> material = key_material_without_identity();
    if (c.stored_identity) material->wrapped_x25519_sk = identity.created.wrapped_identity;
    const auto before = material;
    FakeRetryTiming timing;
    FakeTokenSession session(test_client(service.server->base_url(), timing));
    const auto published = publish_missing_sharing_key(session, data_key(), material);
    EXPECT_EQ(service.requests(), c.requests);
    if (!c.error.empty()) {
      ASSERT_FALSE(published);
      EXPECT_EQ(describe_error(published.error()), c.error);
      continue;
    }
    ASSERT_TRUE(published) << describe_error(published.error());
    if (c.stored_identity) {
      EXPECT_EQ(material, before);
    } else {
      ASSERT_TRUE(material && material->wrapped_x25519_sk);
      auto secrets = crypto::unwrap_identity_blob(*material->wrapped_x25519_sk, data_key());
      auto device = crypto::sharing_public_keys(secrets->x25519_secret, secrets->ed25519_secret);
      EXPECT_EQ(nlohmann::json::parse(*service.published).at("x25519PublicKey"), device->x25519_public_key);
    }
  }
  // An agent session without the account key asks for nothing.
  Service service;
  std::optional<records::KeyMaterial> material = key_material_without_identity();
  FakeRetryTiming timing;
  FakeTokenSession session(test_client(service.server->base_url(), timing));
  EXPECT_FALSE(publish_missing_sharing_key(session, {}, material));
  EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace korvella::endpoints
