/*
 * Exercises how a device gets a usable sharing identity: a key pair whose secrets sit wrapped in
 * the account's key material and whose public keys are published to the service. Service imitates
 * the three endpoints with state of its own, so a test can set what is stored or published, make a
 * path fail, and then read the exact sequence of requests. The expected order is the heart of it:
 * store a new identity, publish it, then read the key material back. RecordingMemory stands for
 * what the machine remembers between runs, and decides whether a new identity may be made and
 * whether a published key came from here. The login tests run the same steps through
 * publish_sharing_key_at_login, which reports a problem instead of returning a signer.
 */
#include "endpoints/sharing_identity.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "crypto/base64.hpp"
#include "crypto/key_fingerprint.hpp"
#include "crypto/sharing_identity.hpp"
#include "endpoints/sharing_bodies.hpp"
#include "support/endpoint_harness.hpp"
#include "support/loopback_server.hpp"
#include "support/sample_key_material.hpp"

namespace korvella::endpoints {
namespace {

using namespace testing;

constexpr std::string_view k_mine = "/api/sharing/keys/mine";
constexpr std::string_view k_keys = "/api/sharing/keys";
constexpr std::string_view k_material = "/api/account/key-material";

// One key shared by the tests, so an identity made by identity_under(data_key()) can be opened by
// the session under test. A test that needs an identity it cannot open uses a different key.
const SecretBytes& data_key() {
  static const SecretBytes key(32, 0x42);
  return key;
}

// Holds the created identity together with its unwrapped Ed25519 secret, so a test can compare the
// signer's key with the real secret and not just with the wrapped text.
struct Identity {
  crypto::NewSharingIdentity created;
  SecretBytes ed25519_secret;
};

Identity identity_under(ByteView key) {
  auto created = crypto::generate_sharing_identity(key);
  // EXPECT is used because the ASSERT macros return without a value and fit only functions that
  // return void.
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
  std::optional<std::string> material;  // as last stored
  bool hides_identity = false;          // key material answered without its identity
  std::string failing_get;              // that path answers 500 to a GET only
  // Declared last and therefore destroyed first, so the server is gone before the members its
  // handler reads.
  std::unique_ptr<LoopbackServer> server;

  Service() {
    // The handler captures this, so a Service has to stay at the address where it was built; the
    // helpers take it by reference for that reason.
    server = std::make_unique<LoopbackServer>([this](const ReceivedRequest& r) -> ScriptedReply {
      // Failures are decided before any state changes, so a failing PUT stores nothing. Targets
      // are compared whole: failing k_keys leaves keys/mine working, although one path begins with
      // the other.
      if (r.target == failing || (r.method == "GET" && r.target == failing_get)) return reply(500, "down");
      if (r.target == k_mine) return published ? reply(200, *published) : reply(404, "none");
      if (r.target == k_keys && r.method == "PUT") {
        const auto body = nlohmann::json::parse(r.body);
        // The id "pk-new" marks a key published during the run; tests that start with a published
        // key give it "pk-1". The signer's public_key_id thus shows which of the two it came from.
        published = public_key_json("pk-new", body.at("x25519PublicKey").get<std::string>(),
                                    body.at("ed25519PublicKey").get<std::string>());
        return reply(200, *published);
      }
      if (r.target == k_material && r.method == "PUT") {
        material = r.body;
        return reply(200, r.body);
      }
      // Has to come before the general answer below. The stored text itself is left whole; only
      // the copy sent back has its identity set to null.
      if (r.target == k_material && material && hides_identity) {
        auto hidden = nlohmann::json::parse(*material);
        hidden["wrappedX25519Sk"] = nullptr;
        return reply(200, hidden.dump());
      }
      if (r.target == k_material) return material ? reply(200, *material) : reply(404, "none");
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

// The material is passed by reference so that the test can see what the call wrote into it. The
// request list is the service's whole history, so a second call on the same Service also reports
// the requests of the first.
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
  // A copy from before the call, to show that finding everything in place changes nothing in the
  // session.
  const auto before = material;

  const Outcome run = ensure(service, data_key(), material);
  ASSERT_TRUE(run.signer) << describe_error(run.signer.error());
  EXPECT_EQ(run.signer->public_key_id, "pk-1");
  // The signing key comes from unwrapping the session's own blob with the data key; the published
  // record supplies just its id.
  EXPECT_EQ(run.signer->signing_key, identity.ed25519_secret);
  EXPECT_EQ(run.requests, (std::vector<std::string>{"GET /api/sharing/keys/mine"}));
  EXPECT_EQ(material, before);
}

TEST(SharingIdentityProvisioning, APublishedKeyOfAnotherDeviceIsRefused) {
  const Identity identity = identity_under(data_key());
  const Identity other = identity_under(data_key());
  // Each pair has one key of this device and one of the other, so both halves must be compared: a
  // check of X25519 alone would let the second pair through.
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
    // The one request is the read, so the other device's key has not been overwritten.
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
  // The 404 from the read means that nothing is published, which is what allows the PUT.
  EXPECT_EQ(run.requests, (std::vector<std::string>{"GET /api/sharing/keys/mine", "PUT /api/sharing/keys"}));
  // The comparison covers the whole text, so a third key, such as a signature, would fail it.
  EXPECT_EQ(service.server->requests()[1].body,
            R"({"x25519PublicKey":")" + identity.created.x25519_public_key + R"(","ed25519PublicKey":")" +
                identity.created.ed25519_public_key + R"("})");
}

TEST(SharingIdentityProvisioning, RefusalsComeBeforeAnyRequest) {
  // Wrapped under another key, this identity cannot be opened with data_key(), as happens when key
  // material and account key do not belong together.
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
  // The loop variable is not const because ensure takes the material as something it may change.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Service service;
    const Outcome run = ensure(service, c.key, c.material);
    ASSERT_FALSE(run.signer);
    EXPECT_EQ(describe_error(run.signer.error()), c.error);
    // The checks on the key, the material and the wrapped identity all have to run before the
    // first read, or a session that cannot go on would still reach the service.
    EXPECT_TRUE(run.requests.empty());
  }
}

TEST(SharingIdentityProvisioning, AFailedReadOfThePublishedKeyPublishesNothing) {
  const Identity identity = identity_under(data_key());
  Service service;
  // A 500 is not a 404: it leaves open whether a key is published. Publishing on that basis could
  // replace another device's key, so the call ends after the read with the service's error.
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
  // There is no read of keys/mine on this path, unlike the one for a stored identity. The store
  // comes first, then the publication, then the read that confirms the identity was kept.
  EXPECT_EQ(run.requests, (std::vector<std::string>{"PUT /api/account/key-material", "PUT /api/sharing/keys",
                                                    "GET /api/account/key-material"}));
  // The read back contained the identity, so there is no replacement to report.
  EXPECT_EQ(run.signer->made_new, std::nullopt);

  // The key material sent is the session's with the new identity in it, and
  // the session now holds exactly what was stored.
  ASSERT_TRUE(material && material->wrapped_x25519_sk);
  // Rebuilding the expected material from the helper and copying in the one new field shows that
  // no other field was touched.
  records::KeyMaterial expected = key_material_without_identity();
  expected.wrapped_x25519_sk = material->wrapped_x25519_sk;
  EXPECT_EQ(*material, expected);
  const auto stored = nlohmann::json::parse(service.server->requests()[0].body);
  EXPECT_EQ(stored.at("wrappedX25519Sk"), *material->wrapped_x25519_sk);
  // A field that has nothing to do with the identity is sent along, since the PUT replaces the
  // whole record in this Service.
  EXPECT_EQ(stored.at("saltPw"), "c2FsdA==");

  // What was published is the stored identity's, and the signer is its key.
  auto secrets = crypto::unwrap_identity_blob(*material->wrapped_x25519_sk, data_key());
  ASSERT_TRUE(secrets);
  auto device = crypto::sharing_public_keys(secrets->x25519_secret, secrets->ed25519_secret);
  ASSERT_TRUE(device);
  const auto published = nlohmann::json::parse(service.server->requests()[1].body);
  // Compared as parsed JSON, so key order is ignored but an extra or missing key still fails.
  EXPECT_EQ(published, (nlohmann::json{{"x25519PublicKey", device->x25519_public_key},
                                       {"ed25519PublicKey", device->ed25519_public_key}}));
  EXPECT_EQ(run.signer->signing_key, secrets->ed25519_secret);
  EXPECT_EQ(run.signer->public_key_id, "pk-new");
}

// Read back after it was published, the key material says whether the
// service kept the identity: answered without it, the identity made took the
// place of whatever the account had, which the signer names; a read that
// fails stops the write that asked for the signer.
TEST(SharingIdentityProvisioning, ANewIdentityIsReadBackAndOneAnsweredWithoutIsNamed) {
  Service hiding;
  hiding.hides_identity = true;
  std::optional<records::KeyMaterial> material = key_material_without_identity();
  const Outcome run = ensure(hiding, data_key(), material);
  ASSERT_TRUE(run.signer) << describe_error(run.signer.error());
  const auto published = nlohmann::json::parse(hiding.server->requests()[1].body);
  // The fingerprint is taken over the decoded key bytes, not over the base64 text that was
  // published.
  const auto made = crypto::decode_base64(published.at("x25519PublicKey").get<std::string>());
  ASSERT_TRUE(made);
  EXPECT_EQ(run.signer->made_new, crypto::key_fingerprint(*made));

  Service unread;
  unread.failing_get = k_material;
  // The assignment resets the material and then passes that same variable on, so the second run
  // starts without an identity again whatever the first one left in it. Both PUTs succeed here and
  // only the read back fails.
  const Outcome stopped = ensure(unread, data_key(), material = key_material_without_identity());
  ASSERT_FALSE(stopped.signer);
  EXPECT_EQ(describe_error(stopped.signer.error()), "error Api 500 down");
  EXPECT_EQ(stopped.requests,
            (std::vector<std::string>{"PUT /api/account/key-material", "PUT /api/sharing/keys",
                                      "GET /api/account/key-material"}));
}

// Stored first, a failed publish leaves nothing that members could seal to
// without its secret; the next call publishes the stored identity.
TEST(SharingIdentityProvisioning, AFailedPublishOfANewIdentityIsMadeUpByTheNextCall) {
  Service service;
  // Stops the PUT to keys but not the one to key material, so the call breaks off exactly between
  // storing and publishing.
  service.failing = k_keys;
  std::optional<records::KeyMaterial> material = key_material_without_identity();
  const Outcome failed = ensure(service, data_key(), material);
  ASSERT_FALSE(failed.signer);
  EXPECT_EQ(describe_error(failed.signer.error()), "error Api 500 down");
  ASSERT_TRUE(material && material->wrapped_x25519_sk);
  const std::string stored = *material->wrapped_x25519_sk;

  // The session now holds the stored identity, so the second call takes the other path: it reads
  // keys/mine, gets a 404 and publishes. There is no second PUT of key material, which would mean
  // a second identity.
  service.failing.clear();
  const Outcome retried = ensure(service, data_key(), material);
  ASSERT_TRUE(retried.signer) << describe_error(retried.signer.error());
  EXPECT_EQ(retried.requests,
            (std::vector<std::string>{"PUT /api/account/key-material", "PUT /api/sharing/keys",
                                      "GET /api/sharing/keys/mine", "PUT /api/sharing/keys"}));
  EXPECT_EQ(material->wrapped_x25519_sk, stored);
  // Unwrapping the blob left by the failed call proves that the retry signs with that same
  // identity.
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
  // The store is the first request, so its failure also prevents the publication.
  EXPECT_EQ(describe_error(run.signer.error()), "error Api 500 down");
  EXPECT_EQ(run.requests, (std::vector<std::string>{"PUT /api/account/key-material"}));
  EXPECT_EQ(material, key_material_without_identity());
  EXPECT_FALSE(service.published);
}

// What a test machine remembers, and the order it was told things in.
struct RecordingMemory final : IdentityMemory {
  std::optional<crypto::SharingPublicKeys> seen;
  std::vector<std::string> sent;  // x25519 keys published from here
  std::vector<std::string> events;

  Result<void> may_make_identity() override {
    // Refuses once any identity has been seen, without looking at which one. The text carries the
    // key so that a test can check that the refusal arrives unchanged.
    if (seen) return std::unexpected(CliError::refused_verbatim("noted " + seen->x25519_public_key));
    return {};
  }
  Result<void> saw_identity(const crypto::SharingPublicKeys& keys) override {
    // The latest identity replaces the earlier one, while events keeps both in order.
    seen = keys;
    events.push_back("saw " + keys.x25519_public_key);
    return {};
  }
  Result<void> publishing(const crypto::SharingPublicKeys& keys) override {
    sent.push_back(keys.x25519_public_key);
    events.push_back("publishing " + keys.x25519_public_key);
    return {};
  }
  Result<bool> published_here(const crypto::SharingPublicKeys& keys) override {
    // Looks the key up by its X25519 half alone, among the keys passed to publishing or placed in
    // sent by a test.
    return std::ranges::find(sent, keys.x25519_public_key) != sent.end();
  }
};

crypto::SharingPublicKeys keys_of(const Identity& identity) {
  return {identity.created.x25519_public_key, identity.created.ed25519_public_key};
}

// The memory's refusal, passed on as it is.
std::string withheld_text(const Identity& identity) { return "noted " + identity.created.x25519_public_key; }

TEST(SharingIdentityProvisioning, AnIdentityTheMemoryRefusesToReplaceIsNeverReplaced) {
  const Identity seen = identity_under(data_key());
  Service service;
  RecordingMemory memory;
  memory.seen = keys_of(seen);
  std::optional<records::KeyMaterial> material = key_material_without_identity();
  FakeRetryTiming timing;
  FakeTokenSession session(test_client(service.server->base_url(), timing));
  // Called directly and not through ensure, because that helper has no way to pass a memory.
  const auto signer = ensure_sharing_identity(session, data_key(), material, memory);
  ASSERT_FALSE(signer);
  EXPECT_EQ(signer.error().kind(), CliError::Kind::Refused);
  EXPECT_EQ(signer.error().display(), withheld_text(seen));
  // The memory is asked before the store, so a refusal leaves both the service and the session's
  // material alone.
  EXPECT_TRUE(service.requests().empty());
  EXPECT_EQ(material, key_material_without_identity());
}

// A new identity is seen once its store is answered, and its keys are kept as
// this machine's before they go out; a failed store leaves nothing seen.
TEST(SharingIdentityProvisioning, ANewIdentityIsSeenOnceStoredAndKeptBeforeItIsPublished) {
  for (const bool store_fails : {false, true}) {
    SCOPED_TRACE(store_fails ? "the store fails" : "stored");
    Service service;
    if (store_fails) service.failing = k_material;
    RecordingMemory memory;
    std::optional<records::KeyMaterial> material = key_material_without_identity();
    FakeRetryTiming timing;
    FakeTokenSession session(test_client(service.server->base_url(), timing));
    const auto signer = ensure_sharing_identity(session, data_key(), material, memory);
    ASSERT_EQ(signer.has_value(), !store_fails);
    // When the store fails, neither "saw" nor "publishing" may be noted. A note of an identity
    // that was never stored would make this memory refuse every later attempt.
    if (store_fails) {
      EXPECT_TRUE(memory.events.empty());
      continue;
    }
    const std::string x25519 = nlohmann::json::parse(*service.published).at("x25519PublicKey");
    // Both events name the key that ended up published, so what was remembered and what was sent
    // are the same identity.
    EXPECT_EQ(memory.events, (std::vector<std::string>{"saw " + x25519, "publishing " + x25519}));
  }
}

// After a login. With an identity stored: a read, and a publication only when
// nothing is published or what is published is a key this machine sent; any
// other key is another device's rotation. Without one, when nothing is
// published: a new identity stored, published and read back.
TEST(PublishSharingKeyAtLogin, ReadsFirstAndWritesOnlyWhatIsMissingOrWasItsOwn) {
  const Identity identity = identity_under(data_key());
  const Identity other = identity_under(data_key());
  struct Case {
    const char* name;
    std::optional<std::string> published;
    bool stored_identity;
    bool other_sent_here;
    std::string failing;
    std::vector<std::string> requests;
    std::optional<LoginKeyProblem::Kind> problem;
    std::string error;
  };
  const std::string mine = "GET /api/sharing/keys/mine";
  const std::string publish = "PUT /api/sharing/keys";
  const std::string material = "GET /api/account/key-material";
  const std::string others =
      public_key_json("pk-1", other.created.x25519_public_key, other.created.ed25519_public_key);
  using enum LoginKeyProblem::Kind;
  // The columns after the name are: what is published, whether the session has an identity,
  // whether the other key was sent from here, the failing path, then the expected requests,
  // problem and error. The second and third rows differ only in the fourth column, and that alone
  // turns a refusal into a publication. In "neither", the five requests are a read, the store, the
  // publication, the key material read back, and a last look at the published key.
  const Case cases[] = {
      {"published",
       public_key_json("pk-1", identity.created.x25519_public_key, identity.created.ed25519_public_key),
       true,
       false,
       "",
       {mine},
       std::nullopt,
       ""},
      {"another device's published",
       others,
       true,
       false,
       "",
       {mine},
       refused,
       "error Refused the current published sharing key does not match this device's signing key; unlock on "
       "the "
       "device that completed the rotation"},
      {"a key this machine sent published", others, true, true, "", {mine, publish}, std::nullopt, ""},
      {"stored, not published", std::nullopt, true, false, "", {mine, publish}, std::nullopt, ""},
      {"neither",
       std::nullopt,
       false,
       false,
       "",
       {mine, "PUT /api/account/key-material", publish, material, mine},
       std::nullopt,
       ""},
      {"the read fails",
       std::nullopt,
       false,
       false,
       std::string(k_mine),
       {mine},
       not_published,
       "error Api 500 down"},
      {"the publication fails",
       std::nullopt,
       true,
       false,
       std::string(k_keys),
       {mine, publish},
       not_published,
       "error Api 500 down"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Service service;
    service.published = c.published;
    service.failing = c.failing;
    RecordingMemory memory;
    // Puts the other identity's key among those sent from this machine, without any event or seen
    // identity.
    if (c.other_sent_here) memory.sent.push_back(other.created.x25519_public_key);
    std::optional<records::KeyMaterial> km = key_material_without_identity();
    if (c.stored_identity) km->wrapped_x25519_sk = identity.created.wrapped_identity;
    const auto before = km;
    FakeRetryTiming timing;
    FakeTokenSession session(test_client(service.server->base_url(), timing));
    const auto problem = publish_sharing_key_at_login(session, data_key(), km, memory);
    // Checked before the outcome, so the request order is verified for the failing cases as well.
    EXPECT_EQ(service.requests(), c.requests);
    if (c.problem) {
      ASSERT_TRUE(problem);
      EXPECT_EQ(problem->kind, *c.problem);
      EXPECT_EQ(describe_error(problem->cause), c.error);
      continue;
    }
    // The message is evaluated only if the assertion fails, that is, when there is a problem to
    // dereference.
    ASSERT_FALSE(problem) << describe_error(problem->cause);
    if (c.stored_identity) {
      // An identity that already exists must survive the login unchanged, and its key is the one
      // published at the end, even where another key stood there before.
      EXPECT_EQ(km, before);
      EXPECT_EQ(nlohmann::json::parse(*service.published).at("x25519PublicKey"),
                identity.created.x25519_public_key);
    } else {
      ASSERT_TRUE(km && km->wrapped_x25519_sk);
      // The new identity is random, so its expected public key is derived from the secrets now in
      // the session and then compared with what the service holds.
      auto secrets = crypto::unwrap_identity_blob(*km->wrapped_x25519_sk, data_key());
      auto device = crypto::sharing_public_keys(secrets->x25519_secret, secrets->ed25519_secret);
      EXPECT_EQ(nlohmann::json::parse(*service.published).at("x25519PublicKey"), device->x25519_public_key);
    }
  }
  // An agent session without the account key asks for nothing.
  Service service;
  RecordingMemory memory;
  std::optional<records::KeyMaterial> km = key_material_without_identity();
  FakeRetryTiming timing;
  FakeTokenSession session(test_client(service.server->base_url(), timing));
  // The empty key stands for that session. A problem is returned even so, which lets the caller
  // tell this from a completed publication.
  EXPECT_TRUE(publish_sharing_key_at_login(session, {}, km, memory));
  EXPECT_TRUE(service.requests().empty());
}

// A publication whose answer never reads may have been made; one the service
// answered with an error was not.
TEST(PublishSharingKeyAtLogin, AnUnreadableAnswerToThePublicationMayHidePublication) {
  const Identity identity = identity_under(data_key());
  struct Case {
    const char* name;
    int status;
    std::string body;
    LoginKeyProblem::Kind kind;
  };
  // Both cases end without a usable answer. The 503 is a definite no, while a 200 with cut-off
  // JSON says the service accepted the request but not what it recorded, hence the separate kind.
  const Case cases[] = {
      {"refused", 503, "keys down", LoginKeyProblem::Kind::not_published},
      {"does not decode", 200, "{\"id\":", LoginKeyProblem::Kind::perhaps_published},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server([&](const ReceivedRequest& r) -> ScriptedReply {
      if (r.target == k_mine) return reply(404, "none");
      // Whatever is not the read of keys/mine gets the case's reply. The session already has an
      // identity, so no store comes before the publication.
      return reply(c.status, c.body);
    });
    RecordingMemory memory;
    std::optional<records::KeyMaterial> km = key_material_without_identity();
    km->wrapped_x25519_sk = identity.created.wrapped_identity;
    FakeRetryTiming timing;
    FakeTokenSession session(test_client(server.base_url(), timing));
    const auto problem = publish_sharing_key_at_login(session, data_key(), km, memory);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->kind, c.kind);
    // Kept as this machine's before it went out, answered or not.
    EXPECT_EQ(memory.sent, (std::vector<std::string>{identity.created.x25519_public_key}));
  }
}

// Two devices provisioning at once: this one stored its identity, then the
// other stored its own over it. The identity the key material holds is the
// account's: it is published, checked once more, and taken by the session.
TEST(PublishSharingKeyAtLogin, AProvisioningCrossedByAnotherDevicePublishesTheStoredIdentity) {
  const Identity laptop = identity_under(data_key());
  records::KeyMaterial laptops = key_material_without_identity();
  // Wrapped under the same data key, so this session can open the laptop's identity once it reads
  // it.
  laptops.wrapped_x25519_sk = laptop.created.wrapped_identity;
  std::optional<std::string> published;
  std::vector<std::string> requests;
  LoopbackServer server([&](const ReceivedRequest& r) -> ScriptedReply {
    requests.push_back(r.method + " " + r.target);
    if (r.target == k_mine) return published ? reply(200, *published) : reply(404, "none");
    if (r.target == k_keys) {
      const auto body = nlohmann::json::parse(r.body);
      published = public_key_json("pk", body.at("x25519PublicKey").get<std::string>(),
                                  body.at("ed25519PublicKey").get<std::string>());
      return reply(200, *published);
    }
    // Echoes the store as a success but keeps nothing, so this device believes its own identity
    // was stored until it reads the material back.
    if (r.method == "PUT") return reply(200, r.body);
    return reply(200, *json_body_key_material(laptops));  // the laptop's store landed last
  });
  RecordingMemory memory;
  std::optional<records::KeyMaterial> km = key_material_without_identity();
  FakeRetryTiming timing;
  FakeTokenSession session(test_client(server.base_url(), timing));
  const auto problem = publish_sharing_key_at_login(session, data_key(), km, memory);
  ASSERT_FALSE(problem) << describe_error(problem->cause);
  const std::string material = "GET /api/account/key-material";
  const std::string mine = "GET /api/sharing/keys/mine";
  // Eight requests in two rounds. First: nothing is published, this device stores and publishes
  // its own identity, then the read back shows the laptop's and keys/mine still shows this
  // device's key. Second: the laptop's key is published, and the two reads now agree, which ends
  // the work. There is no second store, so the laptop's material is not overwritten.
  EXPECT_EQ(requests,
            (std::vector<std::string>{mine, "PUT /api/account/key-material", "PUT /api/sharing/keys",
                                      material, mine, "PUT /api/sharing/keys", material, mine}));
  EXPECT_EQ(nlohmann::json::parse(*published).at("x25519PublicKey"), laptop.created.x25519_public_key);
  // The session dropped the identity it had made and holds the laptop's material in full.
  EXPECT_EQ(km, laptops);
  // The memory ends on the account's identity too; keeping the discarded one would leave this
  // machine guarding a key that the account no longer has.
  EXPECT_EQ(memory.seen->x25519_public_key, laptop.created.x25519_public_key);
}

// A service that takes the new identity and answers the key material without
// it all the same: the login says it made one, and tries nothing more.
TEST(PublishSharingKeyAtLogin, ANewIdentityTheKeyMaterialIsThenAnsweredWithoutIsSaidToBeMade) {
  std::vector<std::string> requests;
  std::optional<std::string> published;
  LoopbackServer server([&](const ReceivedRequest& r) -> ScriptedReply {
    requests.push_back(r.method + " " + r.target);
    // Still 404 after the publication, so neither read ever confirms the new identity.
    if (r.target == k_mine) return reply(404, "none");
    if (r.target == k_keys) {
      const auto body = nlohmann::json::parse(r.body);
      published = body.at("x25519PublicKey").get<std::string>();
      return reply(200, public_key_json("pk", *published, body.at("ed25519PublicKey").get<std::string>()));
    }
    if (r.method == "PUT") return reply(200, r.body);
    return reply(200, *json_body_key_material(key_material_without_identity()));
  });
  RecordingMemory memory;
  std::optional<records::KeyMaterial> km = key_material_without_identity();
  FakeRetryTiming timing;
  FakeTokenSession session(test_client(server.base_url(), timing));
  const auto problem = publish_sharing_key_at_login(session, data_key(), km, memory);
  ASSERT_TRUE(problem);
  // The publication itself was accepted, so this is not reported as a failure to publish but as a
  // new identity, with the fingerprint of its public key.
  EXPECT_EQ(problem->kind, LoginKeyProblem::Kind::made_new);
  ASSERT_TRUE(published);
  EXPECT_EQ(problem->fingerprint, crypto::key_fingerprint(*crypto::decode_base64(*published)));
  // The sequence ends after one round of store, publish and two reads. Treating the missing
  // identity as a reason to start over would make another one at every turn.
  EXPECT_EQ(requests, (std::vector<std::string>{"GET /api/sharing/keys/mine", "PUT /api/account/key-material",
                                                "PUT /api/sharing/keys", "GET /api/account/key-material",
                                                "GET /api/sharing/keys/mine"}));
  // One event of each kind means that exactly one identity was made and sent.
  EXPECT_EQ(memory.events, (std::vector<std::string>{"saw " + *published, "publishing " + *published}));
}

TEST(PublishSharingKeyAtLogin, AnIdentityThisMachineSawIsRefusedBeforeAnyRequest) {
  const Identity seen = identity_under(data_key());
  Service service;
  RecordingMemory memory;
  // Only the memory knows of this identity; the session's material has none and the service has
  // nothing published. Without the memory this would look like an account that needs its first
  // identity.
  memory.seen = keys_of(seen);
  std::optional<records::KeyMaterial> km = key_material_without_identity();
  FakeRetryTiming timing;
  FakeTokenSession session(test_client(service.server->base_url(), timing));
  const auto problem = publish_sharing_key_at_login(session, data_key(), km, memory);
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->kind, LoginKeyProblem::Kind::refused);
  // The memory's text is passed on unchanged as the cause, in the same way as for
  // ensure_sharing_identity.
  EXPECT_EQ(problem->cause.display(), withheld_text(seen));
  // Even the read of keys/mine that opens the other logins is skipped, so the memory is asked
  // before anything is sent.
  EXPECT_TRUE(service.requests().empty());
  EXPECT_EQ(km, key_material_without_identity());
}

}  // namespace
}  // namespace korvella::endpoints
