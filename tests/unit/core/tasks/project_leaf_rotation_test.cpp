/*
 * Runs rotate_project_leaf against a fake service and checks either the single request it posts or
 * the refusal that comes before it. A fixture holds two accounts, a task and a rotation plan in
 * JSON. A test edits that plan and then calls rotate(), which publishes the plan as the service's
 * answer, so edits have to come before the call. Posted requests are checked by opening the sealed
 * copies with their recipients' keys, and refusals by their text and by the absence of a POST.
 */
#include "core/tasks/project_leaf_rotation.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "crypto/base64.hpp"
#include "crypto/sealed_blob.hpp"
#include "crypto/sealed_box.hpp"
#include "crypto/sharing_identity.hpp"
#include "crypto/wrapped_key.hpp"
#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"

namespace korvella::core::tasks {
namespace {

using namespace testing;

// The plan is read by task id (t1), while the rotation is posted under the resource id (r1) that
// rotate() passes in.
constexpr std::string_view k_plan = "/api/sharing/tasks/t1/project-leaf-plan";
constexpr std::string_view k_rotate = "/api/sharing/tasks/r1/rotate-project-leaf";

// The decode result is dereferenced unchecked, so the text must be a JSON string of valid base64.
Bytes decoded(const nlohmann::json& text) { return *crypto::decode_base64(text.get<std::string>()); }

struct Rotation : ::testing::Test {
  TestAccount me = make_account(0x11);
  TestAccount member = make_account(0x33);
  FakeService service;
  session::Session session = session_for(service, me.dek, me.wrapped_identity);
  records::Task task;
  nlohmann::json plan;

  // The table tests also call this by hand to start each case from an unchanged plan. Routes
  // registered again here take the place of a case's earlier answers.
  void SetUp() override {
    task.id = "t1";
    task.project_id = "p1";
    service.on_json("GET", "/api/sharing/grants", {{"grants", nlohmann::json::array()}});
    // The account holds the project key at epoch 2 only, which matches parentKeyEpoch in the plan
    // below.
    service.on_json("GET", "/api/sharing/resource-keys/p1/epochs?kind=Project",
                    owner_epoch_list(me, 0, {{2, 0x52}}));
    service.on("POST", k_rotate, reply(204));
    // A plan that succeeds as it stands. The numbers differ on purpose of checking: parent epoch
    // 2, child epoch 5 and content version 7 cannot be swapped in the request unnoticed.
    plan = {{"taskId", "t1"},
            {"projectId", "p1"},
            {"ownerUserId", "u1"},
            {"isOwner", true},
            {"isMaterialized", false},
            {"parentKeyEpoch", 2},
            {"currentChildKeyEpoch", nullptr},
            {"proposedChildKeyEpoch", 5},
            {"snapshot", {{"contentVersion", 7}, {"parentTaskId", "t0"}}},
            {"recurrenceSeriesIds", nlohmann::json::array()},
            {"directMembers", nlohmann::json::array()}};
  }

  // Registers the plan at call time, so the service answers with whatever the test has made of it.
  // The result is true when a rotation was posted and false when none was needed.
  Result<bool> rotate() {
    service.on_json("GET", k_plan, plan);
    return rotate_project_leaf(session, me.dek, task, "r1");
  }

  // With std::nullopt the memberPublicKeyId field is left out altogether, not sent as null. An
  // agent is accepted that way, a user is refused.
  nlohmann::json user_member(std::optional<std::string> key_id = "pk-1") const {
    nlohmann::json m = {{"memberUserId", "u2"}, {"isAgent", false},
                        {"canWrite", true},     {"canComment", true},
                        {"statusVersion", 4},   {"x25519PublicKey", member.x25519_public_key}};
    if (key_id) m["memberPublicKeyId"] = *key_id;
    return m;
  }
};

TEST_F(Rotation, TheNewKeyReachesTheOwnerTheProjectTheMembersAndTheSeries) {
  // The task's key at epochs 1 to 3, each minted fresh.
  const auto ring_key = [](int epoch) { return key_of(static_cast<std::uint8_t>(0x70 + epoch)); };
  // The epoch picks the sealing key and is also written into both the blob and its JSON record, so
  // epoch 3 means a key of 0x73 bytes.
  const auto series_blob = [&](int epoch, std::string text) {
    const auto sealed = crypto::seal_blob_v3(as_bytes(text), ring_key(epoch), "series:s1", epoch);
    return nlohmann::json{
        {"keyEpoch", epoch}, {"resourceId", "r1"}, {"encryptedContent", crypto::encode_base64(*sealed)}};
  };
  service.on_json("GET", "/api/sharing/resource-keys/r1/epochs?kind=Task",
                  {{"epochs",
                    {{{"keyEpoch", 1}, {"wrappedRkDek", owner_copy(ring_key(1), me.dek)}},
                     {{"keyEpoch", 2}, {"wrappedRkDek", owner_copy(ring_key(2), me.dek)}},
                     {{"keyEpoch", 3}, {"wrappedRkDek", owner_copy(ring_key(3), me.dek)}}}}});
  service.on_json("GET", "/api/sharing/resources/p1/wraps", {{"wraps", nlohmann::json::array()}});
  // Two versions of one series, at epochs 3 and 1. Only the text of the epoch 3 blob may turn up
  // in the request.
  service.on_json(
      "GET", "/api/sharing/series/s1/blobs",
      {{"blobs", {series_blob(3, R"({"title":"newest"})"), series_blob(1, R"({"title":"older"})")}}});
  plan["recurrenceSeriesIds"] = {"s1"};
  // The agent keeps the X25519 key of user_member(), so one secret opens both members' copies
  // further down.
  auto agent = user_member(std::nullopt);
  agent["isAgent"] = true;
  agent["memberUserId"] = "agent-1";
  plan["directMembers"] = {user_member(), agent};

  const auto rotated = rotate();
  ASSERT_TRUE(rotated) << rotated.error().display();
  EXPECT_TRUE(*rotated);
  const auto body = service.body_of("POST", k_rotate);
  // The new key is not known beforehand. It is recovered from the owner's copy and then serves as
  // the expected value for the project's, members' and series' copies.
  const auto owner_copy_opened = crypto::open_split_wrapped_key(
      *crypto::split_wrapped_key(decoded(body.at("ownerWrappedRkDek"))), me.dek);
  ASSERT_TRUE(owner_copy_opened);
  const SecretBytes& new_key = *owner_copy_opened;
  // The project's copy opens with the project key of epoch 2 (0x52 bytes), given both ids and both
  // epochs, parent 2 and child 5.
  EXPECT_EQ(crypto::unwrap_key(body.at("wrappedChildKey").get<std::string>(), key_of(0x52), "r1", "p1", 2, 5),
            new_key);

  const auto member_secret = crypto::unwrap_identity_blob(member.wrapped_identity, member.dek)->x25519_secret;
  ASSERT_EQ(body.at("directMemberKeys").size(), 2u);
  for (const auto& sealed : body.at("directMemberKeys"))
    EXPECT_EQ(crypto::open_sealed_box(member_secret, sealed.at("sealedRk").get<std::string>()), new_key);
  // Comparing the whole object also rules out extra fields. sealedRk is taken from the request
  // itself because its content was already checked by opening it.
  EXPECT_EQ(body.at("directMemberKeys")[0],
            (nlohmann::json{{"memberUserId", "u2"},
                            {"memberType", "user"},
                            {"sealedRk", body.at("directMemberKeys")[0].at("sealedRk")},
                            {"memberPublicKeyId", "pk-1"},
                            {"expectedStatusVersion", 4},
                            {"expectedX25519PublicKey", member.x25519_public_key}}));
  EXPECT_EQ(body.at("directMemberKeys")[1].at("memberType"), "agent");
  EXPECT_FALSE(body.at("directMemberKeys")[1].contains("memberPublicKeyId"));

  const auto& series = body.at("seriesBlobs").at(0);
  EXPECT_EQ(series.at("keyEpoch"), 5);  // the new key's epoch, not the newest blob's
  EXPECT_EQ(series.at("resourceId"), "r1");
  const auto reopened =
      crypto::open_sealed_blob(decoded(series.at("encryptedContent")), new_key, "series:s1");
  ASSERT_TRUE(reopened);
  EXPECT_EQ(std::string(reopened->begin(), reopened->end()), R"({"title":"newest"})");

  EXPECT_EQ(body.at("snapshot"), (nlohmann::json{{"contentVersion", 7}, {"parentTaskId", "t0"}}));
  // The pattern is that of a version 7 UUID: the third group starts with 7 and the fourth with 8,
  // 9, a or b.
  EXPECT_TRUE(
      std::regex_match(body.at("operationId").get<std::string>(),
                       std::regex("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(body.at("parentKeyEpoch"), 2);
  EXPECT_EQ(body.at("childKeyEpoch"), 5);
}

TEST_F(Rotation, AMemberRotatesWithoutAnOwnerCopyAndWithEmptyLists) {
  plan["isOwner"] = false;
  ASSERT_TRUE(rotate());
  const auto body = service.body_of("POST", k_rotate);
  EXPECT_FALSE(body.contains("ownerWrappedRkDek"));
  // Empty lists must be present as [], since at() throws on a missing field.
  EXPECT_EQ(body.at("directMemberKeys"), nlohmann::json::array());
  EXPECT_EQ(body.at("seriesBlobs"), nlohmann::json::array());
}

TEST_F(Rotation, AMaterializedTaskNeedsNothingMore) {
  plan["isMaterialized"] = true;
  const auto sent = rotate();
  ASSERT_TRUE(sent);
  EXPECT_FALSE(*sent);
  // The exact call list shows that the plan alone decides this: no key is read and nothing is
  // posted.
  EXPECT_EQ(service.calls(), (std::vector<std::string>{"GET " + std::string(k_plan)}));
}

TEST_F(Rotation, RefusalsComeBeforeAnythingIsPosted) {
  const auto refused = [](std::string text) { return "refused " + text; };
  // Each row spoils one thing in a good plan. Parent epoch 3 is a valid number, but the account
  // holds only epoch 2, so it gets the missing key refusal and not the changed state one.
  const struct {
    std::string name;
    std::function<void(nlohmann::json&)> change;
    std::string expected;
  } cases[] = {
      {"child epoch past 255", [](auto& p) { p["proposedChildKeyEpoch"] = 256; },
       refused("the project sharing state changed; reload and try again")},
      {"negative parent epoch", [](auto& p) { p["parentKeyEpoch"] = -1; },
       refused("the project sharing state changed; reload and try again")},
      {"another task", [](auto& p) { p["taskId"] = "t9"; },
       refused("the project sharing state changed; reload and try again")},
      {"another project", [](auto& p) { p["projectId"] = "p9"; },
       refused("the project sharing state changed; reload and try again")},
      {"no project key at the parent epoch", [](auto& p) { p["parentKeyEpoch"] = 3; },
       refused("the current project key is unavailable; refusing to create a task key")},
      {"a user without a key id", [this](auto& p) { p["directMembers"] = {user_member(std::nullopt)}; },
       refused("the direct task grant roster is invalid")},
      {"a negative status version",
       [this](auto& p) {
         auto m = user_member();
         m["statusVersion"] = -1;
         p["directMembers"] = {m};
       },
       refused("the direct task grant roster is invalid")},
      {"a member key that is not base64",
       [this](auto& p) {
         auto m = user_member();
         m["x25519PublicKey"] = "not base64";
         p["directMembers"] = {m};
       },
       refused("a direct task recipient key is invalid")},
      {"a member key of 31 bytes",
       [this](auto& p) {
         auto m = user_member();
         // Valid base64 of the wrong length passes decoding and fails later, as a crypto error
         // instead of a refusal.
         m["x25519PublicKey"] = crypto::encode_base64(Bytes(31, 9));
         p["directMembers"] = {m};
       },
       "crypto recipient X25519 key must be 32 bytes"},
      {"a series without content", [](auto& p) { p["recurrenceSeriesIds"] = {"s-empty"}; },
       refused("the recurring series content is unavailable; refusing to rotate its task key")},
  };
  for (const auto& c : cases) {
    // Without a fresh plan the first row's child epoch of 256 would carry over into the rows after
    // it.
    SetUp();
    c.change(plan);
    const auto result = rotate();
    ASSERT_FALSE(result) << c.name;
    // A crypto error has its detail in source(), the others in message(). The prefix keeps the two
    // apart in the comparison.
    std::string seen = result.error().kind() == CliError::Kind::Crypto
                           ? "crypto " + result.error().source()->message()
                           : "refused " + result.error().message();
    EXPECT_EQ(seen, c.expected) << c.name;
  }
  // Counted once after the loop, over the requests of all rows.
  EXPECT_EQ(service.count_of("POST", k_rotate), 0u);
}

// A key that did not arrive is not a key this account lacks: the rotation stops
// before its request and names the read, where a missing key is refused.
TEST_F(Rotation, AFailedKeyReadStopsBeforeTheRequestAndSaysSo) {
  // One read fails by status, the other arrives with status 200 but with JSON that breaks off.
  const struct {
    int status;
    std::string body;
    std::string cause;
  } cases[] = {{500, "store down", "api error 500: store down"}, {200, R"({"epochs": [)", "json error"}};
  for (const auto& [status, body, cause] : cases) {
    SetUp();
    ScriptedReply reply;
    reply.status = status;
    reply.body = body;
    // Must follow SetUp(), which registers a good answer for this same route.
    service.on("GET", "/api/sharing/resource-keys/p1/epochs?kind=Project", reply);
    const auto result = rotate();
    ASSERT_FALSE(result) << cause;
    const std::string& text = result.error().message();
    EXPECT_EQ(result.error().kind(), CliError::Kind::Refused);
    // Only the start and the end of the message are compared, which leaves room for the JSON
    // parser's own detail after the cause.
    EXPECT_TRUE(text.starts_with("the write of task t1 stopped at a failed read before writing anything (" + cause))
        << text;
    EXPECT_TRUE(text.ends_with("); running the same command again is safe")) << text;
  }
  EXPECT_EQ(service.count_of("POST", k_rotate), 0u);
}

TEST_F(Rotation, SeriesContentMustBeTheTasksAndOpen) {
  const auto blob = [](std::string resource, std::string content) {
    return nlohmann::json{
        {"blobs", {{{"keyEpoch", 0}, {"resourceId", resource}, {"encryptedContent", content}}}}};
  };
  // Well-formed, but sealed with a key the account is never given. The first row uses it too,
  // under resource r2, and there the wrong resource is reported and not the failure to open.
  const auto unrelated =
      crypto::encode_base64(*crypto::seal_blob_v3(as_bytes("{}"), key_of(9), "series:s1", 0));
  const std::pair<nlohmann::json, std::string> cases[] = {
      {blob("r2", unrelated), "the recurring series sharing route is invalid"},
      {blob("r1", "%%%"), "the recurring series content is invalid"},
      {blob("r1", unrelated),
       "the recurring series content could not be opened; refusing to rotate its task key"},
  };
  // Set once, as the rows change only the blobs answer and leave the plan alone.
  plan["recurrenceSeriesIds"] = {"s1"};
  for (const auto& [answer, expected] : cases) {
    service.on_json("GET", "/api/sharing/series/s1/blobs", answer);
    const auto result = rotate();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), expected);
  }
  EXPECT_EQ(service.count_of("POST", k_rotate), 0u);
}

}  // namespace
}  // namespace korvella::core::tasks
