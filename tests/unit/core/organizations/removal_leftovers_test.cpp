#include "core/organizations/removal_leftovers.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace korvella::core::organizations {
namespace {

using json = nlohmann::json;

json leftover_row(std::string id, bool rotated) {
  return {{"projectId", std::move(id)}, {"rotated", rotated}};
}

GrantDeletion deletion_of(std::vector<std::string> deleted, std::vector<GrantDeletion::Failed> failed = {},
                          std::optional<std::string> listing_error = std::nullopt) {
  GrantDeletion deletion;
  deletion.deleted = std::move(deleted);
  deletion.failed = std::move(failed);
  deletion.listing_error = std::move(listing_error);
  return deletion;
}

const records::ResourceMember k_roster_owner{
    .user_id = "u-ada", .display_name = "Ada", .role = "owner", .is_owner = true};

// Each row says what is left on its project: on one another account owns, its
// owner and the two ways to finish; on one of this account's, each grant that
// stayed live. A failed listing leaves every grant on this account's projects
// unknown, not those of another owner, which this account never issued.
TEST(RemovalLeftovers, EachRowSaysWhatIsLeftOnItsProjectAndWhoFinishesIt) {
  const std::string others =
      "grants of u-vic stay live; the project's owner{} must finish the removal: `korvella org member rm "
      "o1 u-vic` as an admin, or `korvella share revoke` of that grant";
  const auto other_owner = [&](std::string_view who) {
    std::string text = others;
    return text.replace(text.find("{}"), 2, who);
  };
  const std::string failed_g2 =
      "grant g2 of u-vic stays live: deleting it failed (api error 500: down); running the same command "
      "again deletes it";
  struct Case {
    std::string_view name;
    std::vector<SweptProject> swept;
    GrantDeletion deletion;
    json left;   // per row: the text, or null for none
    json owner;  // per row: the "owner" entry, or absent (null)
  };
  const Case cases[] = {
      {"nothing left", {{}, {}}, deletion_of({"g1"}), {nullptr, nullptr}, {nullptr, nullptr}},
      {"another owner, named by the roster and not",
       {{true, k_roster_owner}, {true, std::nullopt}},
       deletion_of({}),
       {other_owner(" Ada (u-ada)"), other_owner("")},
       {{{"userId", "u-ada"}, {"displayName", "Ada"}}, json()}},
      {"one delete of two failed",
       {{}, {}},
       deletion_of({"g1"}, {{"g2", "p2", "api error 500: down"}}),
       {nullptr, failed_g2},
       {nullptr, nullptr}},
      {"the listing failed",
       {{}, {true, k_roster_owner}},
       deletion_of({}, {}, "api error 503: busy"),
       {"any grant of u-vic on this project stays live: listing the grants to delete them failed (api error "
        "503: busy); running the same command again deletes them",
        other_owner(" Ada (u-ada)")},
       {nullptr, {{"userId", "u-ada"}, {"displayName", "Ada"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json rows = {leftover_row("p1", true), leftover_row("p2", false)};
    note_leftovers(rows, c.swept, c.deletion, "o1", "u-vic");
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].value("left", json()), c.left[i]) << i;
      EXPECT_EQ(rows[i].contains("owner"), c.swept[i].other_owner) << i;
      if (rows[i].contains("owner")) {
        EXPECT_EQ(rows[i]["owner"], c.owner[i]) << i;
      }
    }
    EXPECT_EQ(unfinished_removal(rows, "u-vic").has_value(), !c.left[0].is_null() || !c.left[1].is_null());
  }
}

// On another account's project where the removed member holds no grant,
// there is nothing to delete: what is left is the re-key, which its owner
// makes with a rotation, once an admin. Where the roster lists the member, or
// cannot be seen, the grants are what is left, as above.
TEST(RemovalLeftovers, WhereTheMemberHoldsNoGrantWhatIsLeftIsTheOwnersReKey) {
  const std::string rekey =
      "u-eve holds no live grant on this project, but its key was not advanced: the project's owner{} must "
      "re-key it with `korvella org rotate-key o1`, which also issues a new recovery phrase";
  const auto rekey_by = [&](std::string_view who) {
    std::string text = rekey;
    return text.replace(text.find("{}"), 2, who);
  };
  const std::string promote =
      "; the owner is not an admin of the organization, so an admin must first make them one (`korvella org "
      "member role o1 u-ada admin`)";
  const std::string grants_live =
      "grants of u-eve stay live; the project's owner Ada (u-ada) must finish the removal: `korvella org "
      "member rm o1 u-eve` as an admin, or `korvella share revoke` of that grant";
  struct Case {
    std::string_view name;
    SweptProject swept;
    std::string left;
  };
  const Case cases[] = {
      {"an admin owns it", {true, k_roster_owner, false, true}, rekey_by(" Ada (u-ada)")},
      {"a plain member owns it", {true, k_roster_owner, false, false}, rekey_by(" Ada (u-ada)") + promote},
      {"the owner's role unknown", {true, k_roster_owner, false, std::nullopt}, rekey_by(" Ada (u-ada)")},
      {"the roster names no owner", {true, std::nullopt, false, std::nullopt}, rekey_by("")},
      {"the member holds a grant there", {true, k_roster_owner, true, true}, grants_live},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json rows = {leftover_row("p1", false)};
    note_leftovers(rows, std::span(&c.swept, 1), deletion_of({}), "o1", "u-eve");
    EXPECT_EQ(rows[0].value("left", ""), c.left);
    EXPECT_TRUE(unfinished_removal(rows, "u-eve"));
  }
}

TEST(RemovalLeftovers, TheReportKeepsTheDeletionsAndNamesEveryFailure) {
  EXPECT_EQ(deletion_of({"g1"}).report(), json({{"deletedGrants", {"g1"}}}));
  EXPECT_EQ(deletion_of({}, {{"g2", "p2", "api error 500: down"}}).report(),
            json({{"deletedGrants", json::array()},
                  {"grantDeleteErrors",
                   {{{"error", "api error 500: down"}, {"grantId", "g2"}, {"projectId", "p2"}}}}}));
  EXPECT_EQ(
      deletion_of({}, {}, "api error 503: busy").report(),
      json({{"deletedGrants", json::array()}, {"grantDeleteErrors", {{{"error", "api error 503: busy"}}}}}));
}

// A re-key that did not finish keeps its own sentence (the re-run finishes
// it); the projects where only something else is left follow, once each.
TEST(RemovalLeftovers, TheFailureNamesUnfinishedReKeysThenWhatElseIsLeft) {
  EXPECT_FALSE(unfinished_removal(json(), "u-vic"));
  EXPECT_FALSE(unfinished_removal(json::array({leftover_row("p1", true)}), "u-vic"));
  json rows = {leftover_row("p1", false), leftover_row("p2", true), leftover_row("p3", false),
               leftover_row("p4", true)};
  rows[0]["error"] = "api error 500: down";
  rows[0]["left"] = "grant g1 ...";
  rows[2]["left"] = "grants of u-vic stay live ...";
  EXPECT_EQ(unfinished_removal(rows, "u-vic")->display(),
            "refused: the re-keying of project p1 did not finish (its row says why); running the same "
            "command again finishes it; the removal of u-vic is not finished on project p3 (its row says "
            "what is left and who must finish it)");
  rows[0].erase("error");
  rows[3]["left"] = "grant g4 ...";
  EXPECT_EQ(
      unfinished_removal(rows, "u-vic")->display(),
      "refused: the removal of u-vic is not finished on projects p1, p3, p4 (their rows say what is left and "
      "who must finish it)");
}

}  // namespace
}  // namespace korvella::core::organizations
