/*
 * Exercises the repair of one unreadable occurrence (t2) of a recurring series from a readable one
 * (t1). The repair reads both tasks, runs its checks and then takes one of three ways: a private
 * task is rekeyed under the series binding, a shared task with a series epoch gets series blobs,
 * and a shared task without one is rekeyed under its own binding. The fake service switches what
 * it serves for t2 once a write arrives, which lets the tests cover the read that follows a rekey.
 * Refusals are compared by their full text, so changing a message breaks these tests.
 */
#include "core/tasks/recurrence_repair.hpp"

#include <memory>

#include "ops_fixture.hpp"

namespace korvella::core::tasks {
namespace {

using nlohmann::json;
using testing::opened;
using testing::scheme_and_epoch;
using testing::sealed_title;
using testing::sealed_title_v3;
using testing::task_json;

// Compared as exact text after opening, so a repair has to carry the source's content through byte
// for byte, key order included.
constexpr std::string_view k_content = R"({"title":"Water plants","details":"twice"})";

// The epoch picks the scheme: without one the content is sealed as v2, with one as v3 at that
// epoch. EXPECT is used because a gtest ASSERT cannot return from a function with a result; a
// failed seal is recorded and the test goes on with an empty string.
std::string sealed_content(ByteView key, std::string_view binding, std::optional<std::uint8_t> epoch) {
  auto sealed = epoch ? crypto::seal_document_v3(as_bytes(k_content), key, binding, *epoch)
                      : crypto::seal_document_v2(as_bytes(k_content), key, binding);
  EXPECT_TRUE(sealed.has_value());
  return sealed.value_or("");
}

class RecurrenceRepairTest : public testing::TaskOpsTest {
 protected:
  // Occurrence t1 of series s1 opens; t2 does not. t2 is served as `before`
  // until something is written, then as `after`.
  void occurrences(json source, json before, json after) {
    service.on_json("GET", "/api/tasks/t1", source);
    // Shared by the handlers below, which outlive this call; each copies the pointer, so a write
    // seen by one changes what the GET handler serves.
    auto written = std::make_shared<bool>(false);
    // Both ways of writing flip the flag: the rekey POST on the task and the blob PUT on the
    // series.
    for (const char* method : {"POST", "PUT"}) {
      service.on(method,
                 std::string(method) == "POST" ? "/api/tasks/t2/rekey" : "/api/sharing/series/s1/blobs",
                 [written](const testing::ReceivedRequest&) {
                   *written = true;
                   return testing::reply(204);
                 });
    }
    // Captures by value because before and after are parameters that are gone by the time the
    // service calls the handler.
    service.on("GET", "/api/tasks/t2", [=](const testing::ReceivedRequest&) {
      return testing::reply(200, (*written ? after : before).dump());
    });
  }

  // The route of a task that is its own authority and has no shared key. Its epochs are -1, yet
  // the private rekey is expected to send expectedKeyEpoch 0.
  void private_route() {
    service.on_json("GET", "/api/tasks/t2/rekey-route",
                    {{"canonicalResourceId", "t2"},
                     {"authorityResourceId", "t2"},
                     {"keyEpoch", -1},
                     {"authorityKeyEpoch", -1},
                     {"usesProjectKeyDirectly", false},
                     {"isPrivate", true},
                     {"invalid", false}});
  }

  json private_occurrence(std::string_view id, std::optional<std::string> sealed,
                          json extra = json::object()) {
    json task = task_json(
        id, "p1", {{"recurrenceSeriesId", "s1"}, {"recurrenceFrequency", "Weekly"}, {"contentVersion", 5}});
    if (sealed) task["encryptedContent"] = *sealed;
    // Applied last, so extra can override the defaults above; one refusal case uses this to move
    // the source to series s9.
    task.update(extra);
    return task;
  }

  // Both occurrences share resource r1, whose keys the account holds as
  // owner at epochs 1 and 2 (the batch read and the single ring agree).
  void shared_series(std::initializer_list<int> held, int route_epoch) {
    // The route's epoch is given apart from the held ones, so a test can choose which epoch a
    // rekey has to be written at.
    share_task("t2", "r1", held, route_epoch);
    json epochs = json::array();
    for (const int epoch : held)
      epochs.push_back(
          {{"keyEpoch", epoch}, {"wrappedRkDek", testing::owner_copy(resource_key(epoch), dek)}});
    // A POST that only reads, so counting POST requests does not count writes in a shared series.
    service.on_json(
        "POST", "/api/sharing/resources/read-materials",
        {{"ownerKeyrings", {{{"resourceId", "r1"}, {"resourceKind", "Task"}, {"epochs", epochs}}}},
         {"memberKeyrings", json::array()},
         {"legacyGrants", json::array()},
         {"wrapsByParent", json::array()}});
    // The listing stays empty even after blobs are written, so the series offers no readable
    // content of its own here.
    service.on_json("GET", "/api/sharing/series/s1/blobs", {{"blobs", json::array()}});
  }

  json shared_occurrence(std::string_view id, std::optional<std::string> sealed,
                         json extra = json::object()) {
    json task = private_occurrence(id, std::move(sealed), std::move(extra));
    // Set after extra has been applied, so extra cannot change the resource of a shared
    // occurrence.
    task["resourceId"] = "r1";
    task["resourceKind"] = "Task";
    return task;
  }

  // Returns copies in the order the service lists its requests; callers rely on that order to
  // match each blob to its epoch.
  std::vector<testing::ReceivedRequest> writes_of(std::string_view method) const {
    std::vector<testing::ReceivedRequest> out;
    for (auto& r : service.requests())
      if (r.method == method) out.push_back(r);
    return out;
  }
};

TEST_F(RecurrenceRepairTest, APrivateOccurrenceIsResealedUnderTheSeriesBinding) {
  private_route();
  // The binding is right and only the key is wrong, so t2 is unreadable because of its key.
  const json broken = private_occurrence("t2", sealed_title("lost", testing::key_of(0x66), "series:s1"));
  occurrences(private_occurrence("t1", sealed_content(dek, "series:s1", std::nullopt)), broken,
              private_occurrence("t2", sealed_content(dek, "series:s1", std::nullopt)));
  const auto outcome = repair_recurrence_content(session, dek, "t2", "t1", true);
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(testing::kind_of(*outcome), "Applied");
  EXPECT_EQ(outcome->value().at("title"), "Water plants");

  // Parsed as ordered_json so that the dump below also checks the order of the fields. The sealed
  // text is copied from the request itself, which leaves it out of that comparison; it is checked
  // separately by opening it.
  const auto rekey = nlohmann::ordered_json::parse(writes_of("POST").at(0).body);
  EXPECT_EQ(rekey.dump(), nlohmann::ordered_json({{"encryptedContent", rekey.at("encryptedContent")},
                                                  {"resourceId", nullptr},
                                                  {"expectedContentVersion", 5},
                                                  {"expectedKeyEpoch", 0}})
                              .dump());
  // The v2 scheme reports epoch 0, matching a private task that has no resource key.
  EXPECT_EQ(scheme_and_epoch(json(rekey.at("encryptedContent"))), std::make_pair(2, 0));
  EXPECT_EQ(opened(json(rekey.at("encryptedContent")), dek, "series:s1"), k_content);
  // The target is read before the source, and once more after the write to confirm the repair.
  EXPECT_EQ(service.calls(), (std::vector<std::string>{"GET /api/tasks/t2", "GET /api/tasks/t1",
                                                       "GET /api/tasks/t2/rekey-route",
                                                       "POST /api/tasks/t2/rekey", "GET /api/tasks/t2"}));
}

TEST_F(RecurrenceRepairTest, APreviewRunsEveryCheckAndWritesNothing) {
  private_route();
  // The target has no content at all here, which counts as unreadable and may be repaired. The
  // null JSON for the state after a write is not served, because a preview writes nothing.
  occurrences(private_occurrence("t1", sealed_content(dek, "series:s1", std::nullopt)),
              private_occurrence("t2", std::nullopt), json());
  const auto outcome = repair_recurrence_content(session, dek, "t2", "t1", false);
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(testing::kind_of(*outcome), "DryRun repair_recurrence_content");
  EXPECT_EQ(outcome->value(), (json{{"details", "twice"},
                                    {"recurrenceSeriesId", "s1"},
                                    {"shared", false},
                                    {"sourceId", "t1"},
                                    {"targetId", "t2"},
                                    {"title", "Water plants"}}));
  // The same three reads that come before the write in an applied repair, including the route, so
  // a preview can also fail on the route.
  EXPECT_EQ(service.calls(), (std::vector<std::string>{"GET /api/tasks/t2", "GET /api/tasks/t1",
                                                       "GET /api/tasks/t2/rekey-route"}));
}

TEST_F(RecurrenceRepairTest, ChecksRefuseInTheirOrderBeforeAnyWrite) {
  const std::string readable = sealed_content(dek, "series:s1", std::nullopt);
  const std::string unreadable = sealed_title("lost", testing::key_of(0x66), "series:s1");
  // Each case is refused by one check. In same_task the service answers the t1 path with a task
  // whose id is t2, so although the two arguments differ, the identity check has to look at the
  // returned tasks. In other_resource the target is private and the source is on r1.
  const struct {
    const char* name;
    json target;
    json source;
    std::string refusal;
  } cases[] = {
      {"not_recurring", task_json("t2", "p1"), private_occurrence("t1", readable),
       "the target task is not part of a recurring series"},
      {"other_series", private_occurrence("t2", unreadable),
       private_occurrence("t1", readable, {{"recurrenceSeriesId", "s9"}}),
       "the source and target tasks must belong to the same recurring series"},
      {"source_not_recurring", private_occurrence("t2", unreadable), task_json("t1", "p1"),
       "the source and target tasks must belong to the same recurring series"},
      {"same_task", private_occurrence("t2", unreadable), private_occurrence("t2", readable),
       "the repair source must be a different, readable occurrence"},
      {"other_resource", private_occurrence("t2", unreadable), shared_occurrence("t1", readable),
       "the source and target tasks must use the same sharing resource"},
      {"target_readable", private_occurrence("t2", readable), private_occurrence("t1", readable),
       "the target occurrence is already decryptable; no repair was applied"},
      {"source_unreadable", private_occurrence("t2", unreadable), private_occurrence("t1", unreadable),
       "the source occurrence is not decryptable on this device; no content was changed"},
      {"source_empty", private_occurrence("t2", std::nullopt), private_occurrence("t1", std::nullopt),
       "the source occurrence is not decryptable on this device; no content was changed"},
  };
  private_route();
  for (const auto& c : cases) {
    // A preview has to refuse with the same error as an applied run, so the checks cannot depend
    // on apply.
    for (const bool apply : {false, true}) {
      // Registering a path again replaces the previous case's answer.
      service.on_json("GET", "/api/tasks/t2", c.target);
      service.on_json("GET", "/api/tasks/t1", c.source);
      const auto outcome = repair_recurrence_content(session, dek, "t2", "t1", apply);
      ASSERT_FALSE(outcome) << c.name;
      EXPECT_EQ(outcome.error().kind(), CliError::Kind::Refused) << c.name;
      EXPECT_EQ(outcome.error().message(), c.refusal) << c.name;
    }
  }
  // Covers all 16 runs above, eight cases in two modes.
  EXPECT_TRUE(writes().empty());
  // Every one of these refusals comes before the rekey route is even asked for.
  EXPECT_EQ(service.count_of("GET", "/api/tasks/t2/rekey-route"), 0u);
}

TEST_F(RecurrenceRepairTest, APrivateRepairThatStaysUnreadableIsNotReportedAsSuccess) {
  private_route();
  // The content served after the write is sealed under a foreign key, so the confirming read still
  // cannot open it.
  occurrences(private_occurrence("t1", sealed_content(dek, "series:s1", std::nullopt)),
              private_occurrence("t2", std::nullopt),
              private_occurrence("t2", sealed_title("still lost", testing::key_of(0x66), "series:s1")));
  const auto outcome = repair_recurrence_content(session, dek, "t2", "t1", true);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message(),
            "the repaired private task is still undecryptable; refusing to report success");
  // The write has already gone out when the failure is reported, and no second write follows to
  // undo it.
  EXPECT_EQ(writes(), std::vector<std::string>{"POST /api/tasks/t2/rekey"});
}

TEST_F(RecurrenceRepairTest, APrivateRepairThatComesBackSharedIsNotReportedAsSuccess) {
  private_route();
  // The returned content is sealed just as a successful private repair would leave it; only the
  // resource fields added to t2 differ, and they are enough for a refusal.
  occurrences(private_occurrence("t1", sealed_content(dek, "series:s1", std::nullopt)),
              private_occurrence("t2", std::nullopt),
              shared_occurrence("t2", sealed_content(dek, "series:s1", std::nullopt)));
  const auto outcome = repair_recurrence_content(session, dek, "t2", "t1", true);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(
      outcome.error().message(),
      "the repaired private task unexpectedly returned on a shared resource; refusing to report success");
}

// The series epoch is 1 while the device also holds 2, so two blobs are expected: one for the
// epoch the series names and one for the newest key.
TEST_F(RecurrenceRepairTest, ASharedSeriesGetsABlobAtItsEpochAndAtTheNewestHeld) {
  shared_series({1, 2}, 2);
  const json broken = shared_occurrence("t2", std::nullopt, {{"seriesKeyEpoch", 1}});
  // The source's content is bound to its own task id, so the repair has to open it as task:t1 and
  // seal it anew as series:s1. The target is served without content both before and after, so
  // success cannot rest on its own content reading back.
  occurrences(shared_occurrence("t1", sealed_content(resource_key(2), "task:t1", 2)), broken, broken);
  const auto outcome = repair_recurrence_content(session, dek, "t2", "t1", true);
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(testing::kind_of(*outcome), "Applied");
  const auto puts = writes_of("PUT");
  ASSERT_EQ(puts.size(), 2u);
  for (std::size_t i = 0; i < puts.size(); ++i) {
    // Index 0 stands for epoch 1 and index 1 for epoch 2.
    const int epoch = static_cast<int>(i) + 1;  // the lower epoch first
    const json body = json::parse(puts[i].body);
    EXPECT_EQ(puts[i].target, "/api/sharing/series/s1/blobs");
    EXPECT_EQ(body.at("keyEpoch"), epoch);
    EXPECT_EQ(body.at("resourceId"), "r1");
    EXPECT_EQ(scheme_and_epoch(body.at("encryptedContent")), std::make_pair(3, epoch));
    // Each blob opens with the key of its own epoch, so the two are separate seals of the same
    // text.
    EXPECT_EQ(opened(body.at("encryptedContent"), resource_key(epoch), "series:s1"), k_content);
  }
  // With a series epoch present, the task itself is not rekeyed.
  EXPECT_EQ(service.count_of("POST", "/api/tasks/t2/rekey"), 0u);
}

TEST_F(RecurrenceRepairTest, ASeriesAtTheNewestEpochGetsOneBlob) {
  shared_series({1, 2}, 2);
  // The series epoch and the newest held epoch are both 2, so the two targets fall together and
  // are written once.
  const json broken = shared_occurrence("t2", std::nullopt, {{"seriesKeyEpoch", 2}});
  occurrences(shared_occurrence("t1", sealed_content(resource_key(2), "task:t1", 2)), broken, broken);
  ASSERT_TRUE(repair_recurrence_content(session, dek, "t2", "t1", true));
  ASSERT_EQ(writes_of("PUT").size(), 1u);
  EXPECT_EQ(json::parse(writes_of("PUT")[0].body).at("keyEpoch"), 2);
}

TEST_F(RecurrenceRepairTest, ASeriesEpochThatIsNotHeldOrNotAnEpochWritesNoBlob) {
  // Only epochs 1 and 2 are held. 0 and 3 are possible epochs without a key, while 256 and -1 do
  // not fit the one byte that v3 sealing takes for an epoch. Those two need their own refusal: cut
  // to a byte, 256 would turn into 0 and -1 into 255.
  const struct {
    int series_epoch;
    std::string refusal;
  } cases[] = {
      {0, "this device does not hold a required resource-key epoch; no content was changed"},
      {3, "this device does not hold a required resource-key epoch; no content was changed"},
      {256, "the shared target's series key epoch is unsupported; no content was changed"},
      {-1, "the shared target's series key epoch is unsupported; no content was changed"},
  };
  shared_series({1, 2}, 2);
  for (const auto& c : cases) {
    const json broken = shared_occurrence("t2", std::nullopt, {{"seriesKeyEpoch", c.series_epoch}});
    occurrences(shared_occurrence("t1", sealed_content(resource_key(2), "task:t1", 2)), broken, broken);
    const auto outcome = repair_recurrence_content(session, dek, "t2", "t1", true);
    ASSERT_FALSE(outcome) << c.series_epoch;
    EXPECT_EQ(outcome.error().message(), c.refusal);
  }
  EXPECT_TRUE(writes_of("PUT").empty());
}

TEST_F(RecurrenceRepairTest, ASharedOccurrenceWithoutSeriesEpochIsResealedThroughItsWriteRoute) {
  shared_series({1, 2}, 2);
  // There is no seriesKeyEpoch, which sends the repair down the task's write route instead of to
  // the series blobs.
  const json broken = shared_occurrence("t2", sealed_title_v3("lost", testing::key_of(0x66), "task:t2", 0));
  // The source is sealed at epoch 1 but the route asks for 2, so the content has to be opened and
  // sealed again under the newer key; copying the sealed text would not do.
  occurrences(shared_occurrence("t1", sealed_content(resource_key(1), "task:t1", 1)), broken,
              shared_occurrence("t2", sealed_content(resource_key(2), "task:t2", 2)));
  const auto outcome = repair_recurrence_content(session, dek, "t2", "t1", true);
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(outcome->value().at("title"), "Water plants");
  const json rekey = service.body_of("POST", "/api/tasks/t2/rekey");
  EXPECT_EQ(rekey.at("resourceId"), "r1");
  EXPECT_EQ(rekey.at("expectedKeyEpoch"), 2);
  // The version comes from the target as it was read, so the service can notice a change made in
  // between.
  EXPECT_EQ(rekey.at("expectedContentVersion"), 5);
  EXPECT_EQ(scheme_and_epoch(rekey.at("encryptedContent")), std::make_pair(3, 2));
  // Bound to the target's own id, unlike the private repair, which uses the series.
  EXPECT_EQ(opened(rekey.at("encryptedContent"), resource_key(2), "task:t2"), k_content);
}

TEST_F(RecurrenceRepairTest, ARouteRepairThatComesBackElsewhereIsNotReportedAsSuccess) {
  shared_series({2}, 2);
  const json broken = shared_occurrence("t2", std::nullopt);
  // The content would open on r1 at epoch 2; only the resource id is different, so the refusal is
  // about where the task came back.
  json moved = shared_occurrence("t2", sealed_content(resource_key(2), "task:t2", 2));
  moved["resourceId"] = "r9";
  occurrences(shared_occurrence("t1", sealed_content(resource_key(2), "task:t1", 2)), broken, moved);
  const auto outcome = repair_recurrence_content(session, dek, "t2", "t1", true);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message(),
            "the repaired task did not return on its canonical shared resource; refusing to report success");
}

}  // namespace
}  // namespace korvella::core::tasks
