/*
 * Checks the operations on personal labels, whose content is sealed with the account's own data
 * key under a binding that names the label id. The fixture answers writes with the content they
 * carried, and tests register the listing that a rename reads to keep the colour and description.
 * Tests then open the recorded body to see what was sealed, or check that a preview or refusal
 * wrote nothing.
 */
#include "core/labels/personal_labels.hpp"

#include <gtest/gtest.h>

#include "support/fake_service.hpp"
#include "support/project_fixtures.hpp"
#include "support/task_fixtures.hpp"

namespace korvella::core::labels {
namespace {

using namespace testing;

// Null content leaves the field out, which stands for a label that was never given any.
nlohmann::json label_json(std::string_view id, const nlohmann::json& content) {
  nlohmann::json label = {{"id", id}, {"taskCount", 3}};
  if (!content.is_null()) label["encryptedContent"] = content;
  return label;
}

struct PersonalLabels : ::testing::Test {
  TestAccount me = make_account(0x11);
  FakeService service;
  // No wrapped identity is passed, unlike in the organization fixture: the data key alone opens
  // and seals these labels.
  session::Session session = session_for(service, me.dek);

  void SetUp() override {
    // The service answers a write with the label as now stored.
    auto answer = [](std::string id) {
      return [id](const ReceivedRequest& r) {
        const auto body = nlohmann::json::parse(r.body);
        return reply(200, label_json(body.value("id", id), body.at("encryptedContent")).dump());
      };
    };
    service.on("POST", "/api/labels/", answer(""));
    service.on("PUT", "/api/labels/l1", answer("l1"));
    service.on("DELETE", "/api/labels/l1", reply(204));
  }

  // Registering the listing again replaces the earlier one, which the loops below rely on.
  void list(const nlohmann::json& labels) { service.on_json("GET", "/api/labels/", labels); }
  std::optional<std::string> sent_content() const {
    return opened(service.body_of("PUT", "/api/labels/l1").at("encryptedContent"), me.dek, "label:l1");
  }
};

TEST_F(PersonalLabels, CreateSendsTheIdItSealedWith) {
  const auto outcome = create_label(session, me.dek, SecretString("urgent"));
  ASSERT_TRUE(outcome) << outcome.error().display();
  const auto body = service.body_of("POST", "/api/labels/");
  const std::string id = body.at("id");
  // A UUID in text form has 32 hex digits and 4 hyphens, and its version digit is at index 14.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '7');
  EXPECT_EQ(opened(body.at("encryptedContent"), me.dek, "label:" + id), R"({"name":"urgent"})");
  // Scheme 2 with epoch 0, where organization labels use scheme 3 and carry a real key epoch.
  EXPECT_EQ(scheme_and_epoch(body.at("encryptedContent")), std::make_pair(2, 0));
  // Field order is visible only in the raw text, because the parsed object sorts its keys.
  EXPECT_LT(service.requests().back().body.find("encryptedContent"), service.requests().back().body.find("\"id\""));
  EXPECT_EQ(outcome->value(), nlohmann::json({{"id", id}, {"name", "urgent"}, {"color", nullptr}, {"taskCount", 3}}));
}

TEST_F(PersonalLabels, RenameKeepsTheStoredColourAndDescriptionAndSendsNoId) {
  // The label without content comes first, so the rename has to find l1 by its id and not take the
  // first entry.
  list({label_json("l0", nullptr),
        label_json("l1", sealed_v2(R"({"name":"old","color":"red","description":"from the web"})", me.dek, "label:l1"))});
  const auto outcome = update_personal_label(session, me.dek, "l1", SecretString("new"), true);
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(sent_content(), R"({"name":"new","color":"red","description":"from the web"})");
  EXPECT_FALSE(service.body_of("PUT", "/api/labels/l1").contains("id"));
  EXPECT_EQ(outcome->value().at("name"), "new");
  EXPECT_EQ(outcome->value().at("color"), "red");
}

TEST_F(PersonalLabels, RenameOfALabelWithNothingToKeepSealsTheNameAlone) {
  // A label that is missing from the listing and one listed without content are handled alike: the
  // PUT is still sent, with no colour or description to carry over.
  for (const auto& listed : {nlohmann::json::array(), nlohmann::json::array({label_json("l1", nullptr)})}) {
    list(listed);
    ASSERT_TRUE(update_personal_label(session, me.dek, "l1", SecretString("new"), true));
    // Fields with nothing to keep are left out, not written as null.
    EXPECT_EQ(sent_content(), R"({"name":"new"})");
  }
}

// Content that does not open may carry a colour and description; a rename
// would seal over them.
TEST_F(PersonalLabels, RenameRefusesContentItCannotRead) {
  // The first content is sealed with a different key under the right binding, and the second comes
  // from a newer client. They get separate messages because updating can help only in the second
  // case.
  const std::pair<nlohmann::json, std::string> cases[] = {
      {sealed_v2(R"({"name":"old","color":"red"})", key_of(0x99), "label:l1"),
       "refused: the current content of label l1 does not open on this device; refusing to rename it over a "
       "colour and description it could not read (delete it and create it again)"},
      {sealed_by_newer_client(), "refused: label l1 was written by a newer client; update korvella, then rename it"}};
  for (const auto& [content, text] : cases) {
    list(nlohmann::json::array({label_json("l1", content)}));
    const auto outcome = update_personal_label(session, me.dek, "l1", SecretString("new"), true);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().display(), text);
  }
  EXPECT_EQ(service.count_of("PUT", "/api/labels/l1"), 0u);
}

TEST_F(PersonalLabels, PreviewsSendNothing) {
  const auto rename = update_personal_label(session, me.dek, "l1", SecretString("new"), false);
  ASSERT_TRUE(rename);
  EXPECT_EQ(rename->action(), "update_label");
  EXPECT_EQ(rename->value(), nlohmann::json({{"id", "l1"}, {"proposed", {{"name", "new"}}}}));
  const auto remove = delete_personal_label(session, "l1", false);
  ASSERT_TRUE(remove);
  EXPECT_EQ(remove->action(), "delete_label");
  EXPECT_EQ(remove->value(), nlohmann::json({{"id", "l1"}}));
  const auto merge = merge_label(session, me.dek, "l1", "l2", std::nullopt, false);
  ASSERT_TRUE(merge);
  EXPECT_EQ(merge->action(), "merge_label");
  EXPECT_EQ(merge->value(), nlohmann::json({{"sourceId", "l1"}, {"targetId", "l2"}}));
  // This must stay ahead of the applied delete below, which adds a call.
  EXPECT_TRUE(service.calls().empty());

  const auto deleted = delete_personal_label(session, "l1", true);
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->value(), nlohmann::json({{"deleted", true}, {"id", "l1"}}));
}

TEST_F(PersonalLabels, MergeRefusalsComeBeforeAnyRequest) {
  struct Case {
    std::string source, target;
    std::optional<std::string> org;
    std::string error;
  };
  const Case cases[] = {
      {"l1", "l1", std::nullopt, "refused: a label cannot be merged into itself (source and target are the same id)"},
      {"l1", "l2", "o1",
       "refused: organization label merge is not supported by the server contract; rename or delete explicitly"}};
  // The organization case uses two different ids, so the rule against merging a label into itself
  // cannot be what refuses it. Both rules hold for previews as well.
  for (const auto& c : cases) {
    for (const bool apply : {false, true}) {
      const auto outcome = merge_label(session, me.dek, c.source, c.target, c.org, apply);
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error().display(), c.error);
    }
  }
  EXPECT_TRUE(service.calls().empty());

  // The answer is the surviving target, sealed under its own id l2, so the result has to be opened
  // with the binding of the label returned and not of the source.
  service.on_json("POST", "/api/labels/l1/merge",
                  label_json("l2", sealed_v2(R"({"name":"kept"})", me.dek, "label:l2")));
  const auto merged = merge_label(session, me.dek, "l1", "l2", std::nullopt, true);
  ASSERT_TRUE(merged) << merged.error().display();
  EXPECT_EQ(service.body_of("POST", "/api/labels/l1/merge"), nlohmann::json({{"targetLabelId", "l2"}}));
  EXPECT_EQ(merged->value().at("name"), "kept");
}

TEST_F(PersonalLabels, TheListingKeepsTheServiceOrderAndMarksWhatDoesNotOpen) {
  // The second label is sealed with the right key but under the binding of "b", so content moved
  // from one label to another does not open. Listing "b" before "a" shows that the result is not
  // sorted.
  list({label_json("b", sealed_v2(R"({"name":"Bee"})", me.dek, "label:b")),
        label_json("a", sealed_v2(R"({"name":"Ay"})", me.dek, "label:b"))});
  const auto views = list_personal_labels(session, me.dek);
  ASSERT_TRUE(views);
  ASSERT_EQ(views->size(), 2u);
  EXPECT_EQ((*views)[0].at("name"), "Bee");
  EXPECT_TRUE((*views)[1].at("name").is_null());
  EXPECT_EQ((*views)[1].at("__undecryptable"), nlohmann::json({"name"}));
}

}  // namespace
}  // namespace korvella::core::labels
