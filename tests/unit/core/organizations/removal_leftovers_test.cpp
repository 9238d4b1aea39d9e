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
// owner and the command that finishes the removal; on one of this account's,
// each grant that stayed live. A failed listing leaves every grant on this
// account's projects unknown, not those of another owner, which this account
// never issued.
TEST(RemovalLeftovers, EachRowSaysWhatIsLeftOnItsProjectAndWhoFinishesIt) {
  const std::string unseen =
      "this project's key was not advanced, and any grant of u-vic on it (which this account may not see) "
      "stays live; only the project's owner";
  const auto other_owner = [&](std::string_view who) {
    return who.empty()
               ? unseen +
                     " can finish the removal, with `korvella org member rm o1 u-vic` (should they not "
                     "be an admin, that command names what an admin must run first)"
               : unseen + std::string(who) +
                     " can finish the removal, with `korvella org member rm o1 u-vic`";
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

// Another account's project names one way to finish, whatever the roster
// showed of the member's grants (a pending grant is on no roster, and an admin
// who is no party to the project is shown none): its owner's `org member rm`,
// after the promotion an admin gives an owner known not to be one. Every
// command is written as the parser takes it.
TEST(RemovalLeftovers, AnotherOwnersProjectNamesItsOwnersRemovalWhateverItsRosterShowed) {
  const std::string unseen =
      "this project's key was not advanced, and any grant of u-eve on it (which this account may not see) "
      "stays live";
  const std::string listed = "grants of u-eve stay live on this project and its key was not advanced";
  const std::string by_ada = "; only the project's owner Ada (u-ada) can finish the removal";
  const std::string rm = "`korvella org member rm o1 u-eve`";
  struct Case {
    std::string_view name;
    SweptProject swept;
    std::string left;
  };
  const Case cases[] = {
      {"listed, an admin owns it", {true, k_roster_owner, true, true}, listed + by_ada + ", with " + rm},
      {"not listed (a pending grant shows nowhere)",
       {true, k_roster_owner, false, true},
       unseen + by_ada + ", with " + rm},
      {"the owner's role unknown",
       {true, k_roster_owner, false, std::nullopt},
       unseen + by_ada + ", with " + rm},
      {"a plain member owns it",
       {true, k_roster_owner, false, false},
       unseen + by_ada +
           ", and only as an admin: first an admin runs `korvella org member role --role admin o1 u-ada`, "
           "then the owner runs " +
           rm},
      {"the roster unknown: no owner named",
       {true, std::nullopt, std::nullopt, std::nullopt},
       unseen + "; only the project's owner can finish the removal, with " + rm +
           " (should they not be an admin, that command names what an admin must run first)"},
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
