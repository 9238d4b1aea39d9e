/*
 * Exercises public share links from both ends: an owner making one, and a reader opening one
 * without a session. The owner tests take the task key from the service, let it be wrapped under a
 * new fragment key, and then unwrap the posted value to show that the link carries what is needed
 * to open it. Rows sealed at an older key epoch must be sealed again before the link is posted, so
 * the order of the posts is checked too. The reader tests start from a parsed fragment key and go
 * the other way: unwrap the task key, then open the rows.
 */
#include "core/sharing/share_links.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "crypto/base64.hpp"
#include "crypto/sealed_blob.hpp"
#include "crypto/wrapped_key.hpp"
#include "records/content_sealing.hpp"
#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"
#include "support/task_fixtures.hpp"

namespace korvella::core::sharing {
namespace {

using namespace testing;

constexpr std::string_view k_links = "/api/sharing/tasks/t1/links";

// Has neither `maxViews` nor `expiresAt`, which is how a link without limits is answered; the
// options test adds both to the nested `link` object.
nlohmann::json link_created(std::string token) {
  return {{"rawToken", token},
          {"link",
           {{"id", "l1"},
            {"resourceId", "t1"},
            {"viewCount", 0},
            {"revoked", false},
            {"createdAt", "2026-01-05T00:00:00Z"}}}};
}

struct ShareLinks : ::testing::Test {
  TestAccount me = make_account(0x11);
  SecretBytes task_key = key_of(0xA7);
  FakeService service;
  session::Session session = session_for(service, me.dek, me.wrapped_identity);

  void SetUp() override {
    // The subtask s1 arrives inside t1, but its own children are asked for separately. The empty
    // array below ends the walk down the tree there.
    service.on_json("GET", "/api/tasks/t1", task_json("t1", "p1", {{"subtasks", {task_json("s1", "p1")}}}));
    service.on_json("GET", "/api/tasks/s1/subtasks", nlohmann::json::array());
    service.on_json("GET", "/api/sharing/grants", {{"grants", nlohmann::json::array()}});
    // The owner copy is at epoch 2, and a link made from this setup has to report that number in
    // its request and in its outcome.
    service.on_json("GET", "/api/sharing/resource-keys/t1?kind=Task",
                    {{"keyEpoch", 2}, {"wrappedRkDek", owner_copy(task_key, me.dek)}});
    service.on("POST", k_links, reply(201, link_created("tok/1").dump()));
  }

  // Leaves the expiry and the view limit unset, so a test that wants them changes the copy it
  // gets.
  ShareLinkInput input() const { return {.task_id = "t1", .origin = "https://app.example"}; }
};

TEST_F(ShareLinks, TheTaskKeyTravelsWrappedUnderAFragmentKeyThatOnlyTheLinkHolds) {
  auto outcome = create_share_link(session, input());
  ASSERT_TRUE(outcome) << outcome.error().display();
  const nlohmann::json& link = outcome->outcome.value();
  const std::string fragment = link.at("fragmentKey");
  // A 32-byte key is 256 bits; at 6 bits a character that takes 43 characters, with no padding.
  // The alphabet checked next is the URL-safe one, with `-` and `_` in place of `+` and `/`.
  EXPECT_EQ(fragment.size(), 43u);
  EXPECT_EQ(fragment.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  // Both values stand after the `#`. Browsers do not send that part of an address to the server,
  // so opening the link does not hand over the key.
  EXPECT_EQ(link.at("url"), "https://app.example/share#t=tok/1&k=" + fragment);
  EXPECT_EQ(link.at("keyEpoch"), 2);
  // `at` throws on an absent field, so the outcome must name the limit even when there is none, as
  // null.
  EXPECT_EQ(link.at("maxViews"), nullptr);

  const nlohmann::json body = service.body_of("POST", k_links);
  EXPECT_EQ(body.size(), 2u) << body.dump();  // no expiresAt, no maxViews
  EXPECT_EQ(body.at("keyEpoch"), 2);
  // Plays the link's reader: decode the posted value, split it into its parts and open it with the
  // key from the URL. Getting the task key back shows that the two halves belong together.
  const auto wrapped = crypto::decode_base64(body.at("wrappedRkFragment").get<std::string>());
  ASSERT_TRUE(wrapped);
  const auto split = crypto::split_wrapped_key(*wrapped);
  const auto key = crypto::decode_base64_url(fragment);
  ASSERT_TRUE(split && key);
  const auto opened_key = crypto::open_split_wrapped_key(*split, *key);
  ASSERT_TRUE(opened_key);
  EXPECT_EQ(*opened_key, task_key);
  // The fragment key never reaches the service.
  for (const ReceivedRequest& request : service.requests())
    EXPECT_EQ(request.body.find(fragment), std::string::npos) << request.target;

  // A second link for the same task gets a fragment key of its own, so the same task key is also
  // wrapped into a different value.
  auto second = create_share_link(session, input());
  ASSERT_TRUE(second);
  EXPECT_NE(second->outcome.value().at("fragmentKey"), fragment);
  EXPECT_NE(service.body_of("POST", k_links).at("wrappedRkFragment"), body.at("wrappedRkFragment"));
}

// The service takes a link for the current epoch only, and its reader holds
// only that key: rows still sealed at an older epoch are sealed again first. A
// member's row, which the service leaves to its writer, does not withhold the
// link: it is answered with the epoch it stays at.
TEST_F(ShareLinks, ALinkMadeAfterTheKeyAdvancedFirstSealsOlderRowsAtTheCurrentEpoch) {
  // The key of epoch 1. The fixture's `task_key` is the current one, at epoch 2.
  const SecretBytes old_key = key_of(0xA6);
  // Seals one row under the given key and epoch, with `task:` plus the row's id as context. The
  // same context has to be given to open it, as the call to `opened` below does, so content made
  // for one row cannot stand in for another's.
  auto content = [](ByteView key, std::string_view id, std::uint8_t epoch) {
    return *records::seal_content_v3(records::TaskContent{SecretString("Row"), std::nullopt}, key,
                                     "task:" + std::string(id), epoch);
  };
  // Replaces the plain t1 from SetUp with a mixed tree: t1 and m1 are still at epoch 1, and s1 is
  // already at epoch 2.
  service.on_json(
      "GET", "/api/tasks/t1",
      task_json("t1", "p1",
                {{"resourceId", "t1"},
                 {"encryptedContent", content(old_key, "t1", 1)},
                 {"subtasks",
                  {task_json("s1", "p1", {{"resourceId", "t1"}, {"encryptedContent", content(task_key, "s1", 2)}}),
                   task_json("m1", "p1",
                             {{"resourceId", "t1"}, {"encryptedContent", content(old_key, "m1", 1)}})}}}));
  service.on_json("GET", "/api/tasks/m1/subtasks", nlohmann::json::array());
  // Rows at epoch 1 can be moved only if their old key is at hand to open them first, so this
  // history lists the owner copy of both epochs.
  service.on_json("GET", "/api/sharing/resource-keys/t1/epochs?kind=Task",
                  {{"epochs",
                    {{{"keyEpoch", 1}, {"wrappedRkDek", owner_copy(old_key, me.dek)}},
                     {{"keyEpoch", 2}, {"wrappedRkDek", owner_copy(task_key, me.dek)}}}}});
  // The batch is answered row by row: t1 moves and m1 is turned down with a reason. A partly
  // applied batch must still let the link be made.
  service.on_json("POST", "/api/tasks/rekey-batch",
                  {{"results",
                    {{{"id", "t1"}, {"applied", true}},
                     {{"id", "m1"}, {"applied", false}, {"reason", "only the task's owner moves it under a key"}}}}});
  auto outcome = create_share_link(session, input());
  ASSERT_TRUE(outcome) << outcome.error().display();
  std::vector<std::string> posts;
  for (const auto& call : service.calls())
    if (call.rfind("POST ", 0) == 0) posts.push_back(call);
  // The order matters: a link posted before the batch could be opened while t1 was still sealed
  // under a key its reader does not hold.
  EXPECT_EQ(posts, (std::vector<std::string>{"POST /api/tasks/rekey-batch", "POST " + std::string(k_links)}));
  const auto items = service.body_of("POST", "/api/tasks/rekey-batch").at("items");
  ASSERT_EQ(items.size(), 2u);  // s1 is at the current epoch already
  EXPECT_EQ(items[0].at("id"), "t1");
  EXPECT_EQ(items[1].at("id"), "m1");
  EXPECT_EQ(items[0].at("keyEpoch"), 2);
  // The pair is scheme 3 and epoch 2, read from the sealed value itself; the `keyEpoch` field
  // beside it has to agree.
  EXPECT_EQ(scheme_and_epoch(items[0].at("encryptedContent")), std::make_pair(3, 2));
  EXPECT_EQ(opened(items[0].at("encryptedContent"), task_key, "task:t1"),
            R"({"title":"Row","details":null})");
  EXPECT_EQ(outcome->outcome.value().at("keyEpoch"), 2);
  ASSERT_EQ(outcome->left_behind.size(), 1u);
  // Rows that did not move are grouped by the epoch they stay at, here one group for epoch 1
  // holding m1.
  EXPECT_EQ(outcome->left_behind[0].epoch, 1);
  EXPECT_EQ(outcome->left_behind[0].row_ids, std::vector<std::string>{"m1"});
  // The note is built here from a hand-made group of two rows, which shows how several ids are
  // joined.
  EXPECT_EQ(rows_left_behind_note({1, {"m1", "m2"}}),
            "link made; rows m1, m2 stay at key epoch 1 and do not open through it; their writer must save them "
            "again to move them");
}

TEST_F(ShareLinks, OptionsAreSentAsGivenAndTheAnsweredLinkIsShown) {
  // The service answers with 3 views and a date, while the request below asks for -1 and `next
  // week`. The values differ so that the outcome can be traced to the answer and not to the input.
  nlohmann::json created = link_created("tok");
  created["link"]["maxViews"] = 3;
  created["link"]["expiresAt"] = "2026-07-01T00:00:00Z";
  service.on("POST", k_links, reply(201, created.dump()));
  ShareLinkInput given = input();
  // Neither option is parsed or range-checked before sending; both must reach the request body
  // unchanged, and judging them is left to the service.
  given.expires_at = "next week";
  given.max_views = -1;
  auto outcome = create_share_link(session, given);
  ASSERT_TRUE(outcome) << outcome.error().display();
  const nlohmann::json body = service.body_of("POST", k_links);
  EXPECT_EQ(body.at("expiresAt"), "next week");
  EXPECT_EQ(body.at("maxViews"), -1);
  EXPECT_EQ(outcome->outcome.value().at("maxViews"), 3);
  EXPECT_EQ(outcome->outcome.value().at("expiresAt"), "2026-07-01T00:00:00Z");
}

TEST_F(ShareLinks, NothingIsFiledWithoutAKeyOrForRecurringContent) {
  // Takes away the owner copy; with no grants listed either, there is no task key to wrap.
  service.on("GET", "/api/sharing/resource-keys/t1?kind=Task", reply(404, "{}"));
  auto outcome = create_share_link(session, input());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().display(), "refused: " + std::string(k_no_task_key_for_link));

  // A recurring descendant refuses before any key is looked up.
  service.on_json("GET", "/api/tasks/t1",
                  task_json("t1", "p1", {{"subtasks", {task_json("s1", "p1", {{"recurrenceFrequency", "Weekly"}})}}}));
  // The first attempt may already have read the grants, so the second is measured against this
  // count and not against zero.
  const std::size_t grant_reads = service.count_of("GET", "/api/sharing/grants");
  outcome = create_share_link(session, input());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().display(), "refused: recurring tasks and their descendants cannot be shared");
  EXPECT_EQ(service.count_of("GET", "/api/sharing/grants"), grant_reads);
  EXPECT_EQ(service.count_of("POST", k_links), 0u);
}

TEST(FragmentKey, FormAndLengthAreCheckedBeforeAnyRequest) {
  const std::string valid = crypto::encode_base64_url(key_of(0x5A));
  // Whitespace around the key is dropped, as text piped in usually ends with a newline.
  auto key = parse_fragment_key("  " + valid + "\n");
  ASSERT_TRUE(key) << key.error().display();
  EXPECT_EQ(*key, key_of(0x5A));
  // The cases follow the order of the checks: empty after trimming, then the alphabet, then the
  // length. A valid key has 43 characters, so an added `=` stands at offset 43, while a `+` in
  // place of the first character is reported at offset 0. Keys of 31 and 33 bytes encode without
  // fault and fail on length alone.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "configuration error: pipe the link's fragment key (the URL `#k=` value) on stdin"},
      {" \n\t", "configuration error: pipe the link's fragment key (the URL `#k=` value) on stdin"},
      {valid + "=", "configuration error: the fragment key is not valid URL-safe base64: padding is not allowed, "
                    "offset 43"},
      {"+" + valid.substr(1), "configuration error: the fragment key is not valid URL-safe base64: invalid byte "
                              "0x2B, offset 0"},
      {crypto::encode_base64_url(Bytes(31, 1)), "crypto error: malformed data: key must be 32 bytes"},
      {crypto::encode_base64_url(Bytes(33, 1)), "crypto error: malformed data: key must be 32 bytes"},
  };
  for (const auto& c : cases) {
    const auto refused = parse_fragment_key(c.text);
    ASSERT_FALSE(refused) << c.text;
    EXPECT_EQ(refused.error().display(), c.error) << c.text;
  }
}

// The client is built from the base URL alone, with no session, since a link's reader need not
// have an account.
struct PublicShare : ::testing::Test {
  FakeService service;
  SecretBytes task_key = key_of(0xB2);
  SecretBytes fragment = key_of(0x0F);
  api::ApiClient client = *api::new_client(service.base_url());

  // Builds the service's answer for a link at epoch 0. The task key is wrapped under the key
  // passed in, so a test can give the reader either a matching or a wrong one. The second row has
  // null content, which must not make the read fail.
  nlohmann::json content(ByteView wrap_under) const {
    const std::string title = R"({"title":"Plan","details":null})";
    const auto sealed = crypto::seal_document_v3(
        ByteView(reinterpret_cast<const std::uint8_t*>(title.data()), title.size()), task_key, "task:t1", 0);
    return {{"wrappedRkFragment", *crypto::wrap_key(task_key, wrap_under)},
            {"keyEpoch", 0},
            {"rows", {{{"id", "t1"}, {"encryptedContent", *sealed}}, {{"id", "t2"}, {"encryptedContent", nullptr}}}}};
  }
};

TEST_F(PublicShare, TheTokenIsOneSegmentAndTheReadCarriesNoCredentials) {
  // The token `a/..?b#c` has to stay one path segment: the slash, question mark and hash become
  // `%2F`, `%3F` and `%23`. Unescaped, the `?` would begin a query and the `#` would cut off the
  // rest.
  service.on_json("GET", "/api/share/a%2F..%3Fb%23c", content(fragment));
  auto rows = read_public_share(client, "a/..?b#c", fragment);
  ASSERT_TRUE(rows) << rows.error().display();
  // There are two layers to check: the result says whether the read worked, and the optional
  // inside it says whether the link exists.
  ASSERT_TRUE(*rows);
  // Only the id and title come out; the sealed `details` field is dropped, and the row without
  // content keeps its place with a null title.
  EXPECT_EQ(**rows, nlohmann::json::parse(R"([{"id":"t1","title":"Plan"},{"id":"t2","title":null}])"));
  ASSERT_EQ(service.requests().size(), 1u);
  EXPECT_FALSE(service.requests()[0].header("Authorization"));
}

TEST_F(PublicShare, AnUnknownLinkIsNoneAndAWrongKeyOpensNothing) {
  auto rows = read_public_share(client, "gone", fragment);
  ASSERT_TRUE(rows) << rows.error().display();
  EXPECT_FALSE(*rows);
  // The link exists, but its task key is wrapped under a key other than the reader's. That is a
  // crypto error, unlike the unknown link above, which is an empty success.
  service.on_json("GET", "/api/share/tok", content(key_of(0x0E)));
  rows = read_public_share(client, "tok", fragment);
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().kind(), CliError::Kind::Crypto);
  // Percent-encoding leaves dots as they are, so `..` would still mean the parent path; it is
  // refused as a configuration error.
  EXPECT_EQ(read_public_share(client, "..", fragment).error().kind(), CliError::Kind::Config);
}

}  // namespace
}  // namespace korvella::core::sharing
