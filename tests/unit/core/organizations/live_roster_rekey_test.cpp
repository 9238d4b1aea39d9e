#include "core/organizations/live_roster_rekey.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "crypto/base64.hpp"
#include "crypto/key_fingerprint.hpp"
#include "support/fake_service.hpp"
#include "support/project_fixtures.hpp"
#include "support/sharing_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace korvella::core::organizations {
namespace {

using namespace testing;
using Emails = std::vector<std::string>;

// The grants live when the key is advanced decide: someone whose grant went
// since the roster was read gets nothing, whoever was left out on purpose
// stays out, and a grant made since refuses the project, naming its holder.
TEST(StillLiveRecipients, ThePlannedWhoseGrantsAreLiveAndNobodyWhoWasNotAsked) {
  struct Case {
    std::string_view name;
    Emails planned, left_out, live;
    std::optional<Emails> kept;  // none: refused
    std::string_view refusal = {};
  };
  const Case cases[] = {
      {"unchanged", {"a@x", "b@x"}, {}, {"b@x", "a@x"}, Emails{"a@x", "b@x"}},
      {"a grant gone since", {"a@x", "b@x"}, {}, {"b@x"}, Emails{"b@x"}},
      {"written otherwise by the service", {" A@x"}, {}, {"a@X"}, Emails{" A@x"}},
      {"left out on purpose, grant still live", {"a@x"}, {"gone@x"}, {"a@x", "gone@x"}, Emails{"a@x"}},
      {"a grant made since",
       {"a@x"},
       {},
       {"a@x", "new@x", "new@x"},
       std::nullopt,
       "refused: new@x was given a grant on project p1 after this command read who receives its new key, so "
       "nothing was sealed for the project: its new epoch would not reach them; running the same command "
       "again asks about them"},
      {"two made since",
       {},
       {},
       {"n1@x", "n2@x"},
       std::nullopt,
       "refused: n1@x, n2@x were given a grant on project p1 after this command read who receives its new "
       "key, so nothing was sealed for the project: its new epoch would not reach them; running the same "
       "command again asks about them"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto kept = still_live_recipients("p1", c.planned, c.left_out, c.live);
    if (c.kept) {
      ASSERT_TRUE(kept) << kept.error().display();
      EXPECT_EQ(*kept, *c.kept);
    } else {
      ASSERT_FALSE(kept);
      EXPECT_EQ(kept.error().display(), c.refusal);
    }
  }
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

nlohmann::json outgoing(std::string email) {
  return {{"id", "g-" + email},   {"resourceId", "p1"},          {"resourceKind", "project"},
          {"status", "accepted"}, {"direction", "outgoing"},     {"memberType", "user"},
          {"memberEmail", email}, {"memberUserId", "u-" + email}};
}

struct RekeyForLiveGrants : ::testing::Test {
  FakeService service;
  TestAccount me = make_account(0x11);
  TestAccount vic = make_account(0x33);
  TestAccount tess = make_account(0x44);
  session::Session session = session_for(service, me.dek, me.wrapped_identity);
  TempDir config;
  nlohmann::json grants = nlohmann::json::array();
  nlohmann::json epochs = nlohmann::json::array();
  std::vector<nlohmann::json> advances;

  void SetUp() override {
    session.state_dir = config.path();
    session.org_keys.push_back(key_of(0x77));
    service.on("GET", "/api/sharing/grants", [this](const ReceivedRequest&) {
      return reply(200, nlohmann::json{{"grants", grants}}.dump());
    });
    service.on("GET", "/api/sharing/resource-keys/p1/epochs?kind=Project", [this](const ReceivedRequest&) {
      return reply(200, nlohmann::json{{"epochs", epochs}}.dump());
    });
    service.on_json("GET", "/api/projects/p1/labels", nlohmann::json::array());
    service.on("PUT", "/api/orgs/resources/p1/keys", reply(204));
    publish("vic", vic);
    publish("tess", tess);
    epochs.push_back({{"keyEpoch", 0}, {"wrappedRkDek", owner_copy(key_of(0x20), me.dek)}});
  }

  void publish(std::string_view name, const TestAccount& account) {
    service.on_json("GET", fmt::format("/api/sharing/keys/lookup?email={}%40x", name),
                    {{"userId", fmt::format("u-{}", name)},
                     {"id", fmt::format("k-{}", name)},
                     {"x25519PublicKey", account.x25519_public_key},
                     {"ed25519PublicKey", account.ed25519_public_key},
                     {"createdAt", "2026-01-01T00:00:00Z"}});
  }
};

// Tess's grant goes after the roster was read. The first advance names her
// and is refused, yet stores this account's copy of its key; the project is
// advanced once more, for the grants live now, past the epoch Vic lacks.
TEST_F(RekeyForLiveGrants, ARefusedAdvanceThatLandedIsFollowedByOneForTheGrantsLiveNow) {
  grants = {outgoing("tess@x"), outgoing("vic@x")};
  service.on("POST", "/api/sharing/resources/p1/advance-epoch", [this](const ReceivedRequest& request) {
    auto body = nlohmann::json::parse(request.body);
    advances.push_back(body);
    epochs.push_back({{"keyEpoch", body.at("keyEpoch")}, {"wrappedRkDek", body.at("ownerWrappedRkDek")}});
    if (advances.size() > 1) return reply(204);
    grants = {outgoing("vic@x")};  // the removal deleted Tess's grant meanwhile
    return reply(409, R"({"error":"remainingMembers[0] holds no live grant on the project"})");
  });
  const Emails planned = {"tess@x", "vic@x"};
  const auto outcome = rekey_for_live_grants(session, me.dek, "o1", "p1", {.planned = planned});
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_TRUE(outcome->rekeyed);
  EXPECT_FALSE(outcome->refused_but_advanced);
  EXPECT_EQ(outcome->epoch_advanced, 2);
  EXPECT_EQ(outcome->resealed_to, Emails{"vic@x"});
  ASSERT_EQ(advances.size(), 2u);
  EXPECT_EQ(advances[0].at("keyEpoch"), 1);
  EXPECT_EQ(advances[0].at("remainingMembers").size(), 2u);
  EXPECT_EQ(advances[1].at("keyEpoch"), 2);
  ASSERT_EQ(advances[1].at("remainingMembers").size(), 1u);
  EXPECT_EQ(advances[1].at("remainingMembers")[0].at("memberEmail"), "vic@x");
}

// A grant read before the re-key that is gone now is not sealed to; one that
// is new refuses the project before anything is written.
TEST_F(RekeyForLiveGrants, TheGrantsAsTheyAreWhenTheKeyIsAdvancedDecide) {
  service.on("POST", "/api/sharing/resources/p1/advance-epoch", [this](const ReceivedRequest& request) {
    advances.push_back(nlohmann::json::parse(request.body));
    return reply(204);
  });
  grants = {outgoing("vic@x")};
  const Emails both = {"tess@x", "vic@x"};
  const auto gone = rekey_for_live_grants(session, me.dek, "o1", "p1", {.planned = both});
  ASSERT_TRUE(gone) << gone.error().display();
  EXPECT_EQ(gone->resealed_to, Emails{"vic@x"});

  const std::size_t writes = service.count_of("PUT", "/api/orgs/resources/p1/keys");
  grants = {outgoing("vic@x"), outgoing("tess@x")};
  const Emails vic_only = {"vic@x"};
  const auto added = rekey_for_live_grants(session, me.dek, "o1", "p1", {.planned = vic_only});
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().kind(), CliError::Kind::Refused);
  EXPECT_EQ(advances.size(), 1u);
  EXPECT_EQ(service.count_of("PUT", "/api/orgs/resources/p1/keys"), writes);
}

// The project is shared with Olga while its advance is on its way. A share
// made from the keys before the advance (its grant at epoch 0) holds none of
// epoch 1, and no question showed her: nothing more is sent, and the outcome
// names the grant, the epoch she lacks and her key, which is not pinned. A
// share made once the advance landed holds the new epoch, as does one left
// out on purpose or one the advance reached under another spelling. A grant
// listing that fails after the advance leaves it standing and says what is
// not known.
TEST_F(RekeyForLiveGrants, AShareGivenWhileTheKeyWasAdvancedIsNamedAndSealedNothing) {
  struct Case {
    std::string_view name;
    nlohmann::json grant_made;  // the grant given meanwhile; null: the listing fails
    Emails left_out;
    std::vector<std::int32_t> lacking;  // the epochs late grants lack
  };
  TestAccount olga = make_account(0x55);
  publish("olga", olga);
  auto olgas = [](std::int32_t epoch, std::string email) {
    auto grant = outgoing(std::move(email));
    grant["id"] = "g-olga";
    grant["keyEpoch"] = epoch;
    grant["canWrite"] = true;
    grant["canComment"] = true;
    return grant;
  };
  const Case cases[] = {
      {"shared before the advance landed", olgas(0, "olga@x"), {}, {1}},
      {"shared after it landed", olgas(1, "olga@x"), {}, {}},
      {"removed meanwhile and left out", olgas(0, "olga@x"), {"olga@x"}, {}},
      {"reached under another spelling", olgas(0, "Vic@X"), {}, {}},
      {"grants unread after the advance", nullptr, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir fresh;  // each case's machine notes its own epochs
    session.state_dir = fresh.path();
    grants = {outgoing("vic@x")};
    epochs = nlohmann::json::array({{{"keyEpoch", 0}, {"wrappedRkDek", owner_copy(key_of(0x20), me.dek)}}});
    advances.clear();
    bool unreadable = false;
    service.on("GET", "/api/sharing/grants", [&](const ReceivedRequest&) {
      if (unreadable) return reply(503, "grants down");
      return reply(200, nlohmann::json{{"grants", grants}}.dump());
    });
    service.on("POST", "/api/sharing/resources/p1/advance-epoch", [&](const ReceivedRequest& request) {
      auto body = nlohmann::json::parse(request.body);
      advances.push_back(body);
      epochs.push_back({{"keyEpoch", body.at("keyEpoch")}, {"wrappedRkDek", body.at("ownerWrappedRkDek")}});
      if (c.grant_made.is_null())
        unreadable = true;
      else
        grants.push_back(c.grant_made);
      return reply(204);
    });
    const Emails planned = {"vic@x"};
    const auto outcome = rekey_for_live_grants(session, me.dek, "o1", "p1",
                                               {.planned = planned, .left_out_emails = c.left_out});
    ASSERT_TRUE(outcome) << outcome.error().display();
    EXPECT_TRUE(outcome->rekeyed);
    ASSERT_EQ(advances.size(), 1u);
    EXPECT_EQ(outcome->epoch_advanced, 1);
    EXPECT_EQ(outcome->resealed_to, Emails{"vic@x"});
    std::vector<std::int32_t> lacking;
    for (const auto& late : outcome->late_grants) lacking.push_back(late.missed_epoch);
    EXPECT_EQ(lacking, c.lacking);
    if (c.grant_made.is_null()) {
      EXPECT_EQ(
          outcome->error,
          "the project's grants could not be read once more after its advance to epoch 1 (api error 503: "
          "grants down), so whether it was shared with someone meanwhile, who then lacks that epoch, is "
          "not known; `korvella share grants` lists them: the holder of a grant of this project at a key "
          "epoch below 1 who is not under \"resealedTo\" lacks it, and `korvella share revoke` of that "
          "grant, then the same share again, gives them every epoch");
      continue;
    }
    EXPECT_FALSE(outcome->error) << *outcome->error;
    if (c.lacking.empty()) continue;
    const auto& late = outcome->late_grants.at(0);
    EXPECT_EQ(
        (std::vector<std::string>{late.grant_id, late.email, late.role, late.fingerprint}),
        (std::vector<std::string>{"g-olga", "olga@x", "editor",
                                  crypto::key_fingerprint(*crypto::decode_base64(olga.x25519_public_key))}));
    EXPECT_TRUE(late.first_seen);  // no question showed her key
    EXPECT_FALSE(late.key_unknown);
    EXPECT_EQ(file_text(fresh.path() / "pinned-peer-keys").find("olga@x"), std::string::npos);
  }
}

// Tess is left out by every name: her own grant, and one the service lists
// with her address under another user id, which is sealed nothing and named
// with the way out of an account made again; neither is taken for a share
// given since. Two grants that name her and come while the key is advanced
// (her address under another id, an address that looks up to her key) are
// named as such too, with their revocation as the only way.
TEST_F(RekeyForLiveGrants, AGrantNamingTheLeftOutMemberIsWithheldAndNamed) {
  const auto grant_of = [](std::string id, std::string email, std::string user) {
    auto grant = outgoing(std::move(email));
    grant["id"] = std::move(id);
    grant["memberUserId"] = std::move(user);
    return grant;
  };
  publish("alias", tess);  // the service answers Tess's key for another address
  grants = {outgoing("tess@x"), grant_of("g-other", "Tess@x", "u-other"), outgoing("vic@x")};
  service.on("POST", "/api/sharing/resources/p1/advance-epoch", [&](const ReceivedRequest& request) {
    advances.push_back(nlohmann::json::parse(request.body));
    grants.push_back(grant_of("g-late", "tess@x", "u-late"));
    grants.push_back(grant_of("g-key", "alias@x", "u-alias"));
    return reply(204);
  });
  const sharing::LeftOutMember left_out{
      "user",
      "u-tess@x",
      {"tess@x"},
      {crypto::key_fingerprint(*crypto::decode_base64(tess.x25519_public_key))}};
  const Emails planned = {"vic@x"};
  const auto outcome = rekey_for_live_grants(session, me.dek, "o1", "p1",
                                             {.planned = planned, .left_out = std::span(&left_out, 1)});
  ASSERT_TRUE(outcome) << outcome.error().display();
  ASSERT_EQ(advances.size(), 1u);
  ASSERT_EQ(advances[0].at("remainingMembers").size(), 1u);
  EXPECT_EQ(advances[0].at("remainingMembers")[0].at("memberEmail"), "vic@x");
  EXPECT_TRUE(outcome->late_grants.empty());
  std::vector<std::string> ways;
  for (const auto& withheld : outcome->withheld) ways.push_back(sharing::withheld_grant_way_out(withheld));
  EXPECT_EQ(ways,
            (std::vector<std::string>{
                "`korvella share revoke g-other` ends it; should Tess@x be an account made again under a new "
                "user id, revoke it and share again once its new key is pinned",
                "`korvella share revoke g-late` ends it", "`korvella share revoke g-key` ends it"}));
  EXPECT_EQ(outcome->withheld.back().by, sharing::WithheldGrant::By::key);
}

// An earlier run of the same removal noted its advance to epoch 1, sealed to
// Vic, and the project reached it; Olga was given a grant (accepted) from
// epoch 0 meanwhile. This run names her as lacking epoch 1 and seals epoch 2
// to her as asked. A pending grant, one made from epoch 1's keys, and one
// the earlier advance left out on purpose are not named; nor is anyone when
// the earlier advance never landed.
TEST_F(RekeyForLiveGrants, AnAcceptedGrantAnEarlierRunsAdvanceMissedIsNamedWithTheEpochItLacks) {
  TestAccount olga = make_account(0x55);
  publish("olga", olga);
  const auto given = [](std::string email, std::string status, std::int32_t epoch) {
    auto grant = outgoing(std::move(email));
    grant["status"] = status;
    grant["keyEpoch"] = epoch;
    return grant;
  };
  service.on("POST", "/api/sharing/resources/p1/advance-epoch", [this](const ReceivedRequest& request) {
    auto body = nlohmann::json::parse(request.body);
    epochs.push_back({{"keyEpoch", body.at("keyEpoch")}, {"wrappedRkDek", body.at("ownerWrappedRkDek")}});
    return reply(204);
  });
  publish("pam", make_account(0x66));
  publish("quinn", make_account(0x67));
  publish("gone", make_account(0x68));
  const trust::OrgOperation removal{"me@x", "o1", "u-tess"};
  for (const bool landed : {true, false}) {
    SCOPED_TRACE(landed ? "the earlier advance landed" : "it never did");
    const TempDir fresh;
    session.state_dir = fresh.path();
    epochs = nlohmann::json::array({{{"keyEpoch", 0}, {"wrappedRkDek", owner_copy(key_of(0x20), me.dek)}}});
    if (landed) epochs.push_back({{"keyEpoch", 1}, {"wrappedRkDek", owner_copy(key_of(0x21), me.dek)}});
    ASSERT_TRUE(trust::note_sent_org_advance(session, {removal, "p1", 1, {"g-vic@x"}, {"gone@x"}}));
    grants = {given("vic@x", "accepted", 0), given("olga@x", "accepted", 0), given("pam@x", "pending", 0),
              given("quinn@x", "accepted", 1), given("gone@x", "accepted", 0)};
    const Emails planned = {"vic@x", "olga@x", "pam@x", "quinn@x", "gone@x"};
    const auto outcome =
        rekey_for_live_grants(session, me.dek, "o1", "p1", {.planned = planned, .operation = &removal});
    ASSERT_TRUE(outcome) << outcome.error().display();
    EXPECT_EQ(outcome->resealed_to, planned);
    if (!landed) {
      EXPECT_TRUE(outcome->late_grants.empty());
      continue;
    }
    ASSERT_EQ(outcome->late_grants.size(), 1u);
    const auto& late = outcome->late_grants[0];
    EXPECT_EQ((std::pair{late.grant_id, late.missed_epoch}), (std::pair{std::string("g-olga@x"), 1}));
    EXPECT_TRUE(late.earlier_run);
    // This run's own advance is noted beside the earlier one, with everyone it sealed to.
    const auto noted = trust::sent_org_advances(session, removal, "p1");
    ASSERT_TRUE(noted) << noted.error().display();
    ASSERT_EQ(noted->size(), 2u);
    EXPECT_EQ(noted->back().key_epoch, 2);
    EXPECT_EQ(noted->back().grant_ids,
              (std::vector<std::string>{"g-vic@x", "g-olga@x", "g-pam@x", "g-quinn@x", "g-gone@x"}));
  }
}

}  // namespace
}  // namespace korvella::core::organizations
