/*
 * Checks how the outcome of re-keying one project becomes a JSON row, and how a list of rows
 * becomes the refusal that ends the command. The first test feeds the same outcome to a removal
 * sweep and a rotation sweep, then hands the removal rows to unfinished_sweep; the second gives
 * unfinished_sweep hand-written rows to pin its wording. Both halves meet in the "error" entry: a
 * row that has one counts as unfinished, whatever its other entries say.
 */
#include "core/organizations/project_rekey_rows.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/organizations/rotate_org_key.hpp"

namespace korvella::core::organizations {
namespace {

using org_offboarding::ProjectRekeyOutcome;
using json = nlohmann::json;

// Fills the struct by position, so the arguments must follow its member order; the bools among
// them could be swapped and still compile.
ProjectRekeyOutcome rekey_outcome_of(std::string id, bool rekeyed, std::optional<std::int32_t> epoch, bool gated,
                               bool unanswered = false, std::optional<std::string> error = std::nullopt) {
  return {std::move(id), rekeyed, epoch, gated, {"tess@korvella.example"}, unanswered, std::move(error)};
}

TEST(ProjectRekeySweep, EachRowSaysWhereItsProjectIsAndOnlyErrorsLeaveWorkForARerun) {
  const json sent = json::array({"tess@korvella.example"});
  struct Case {
    std::string_view name;
    Result<ProjectRekeyOutcome> outcome;
    json removal_row;  // the rotation row has "rekeyed" for "rotated", and a "reason"
    // Null stands for a rotation row with "reason": null; a failed outcome has no such entry at
    // all.
    json reason;
  };
  // A lost answer leaves open whether p3 moved, so its "rotated" is null rather than false, while
  // the epoch asked for, 4, is still told.
  const Case cases[] = {
      {"done", rekey_outcome_of("p1", true, 3, true),
       {{"projectId", "p1"}, {"rotated", true}, {"epochAdvanced", 3}, {"gateResealed", true}, {"resealedTo", sent}},
       nullptr},
      {"a member owns it", rekey_outcome_of("p2", false, std::nullopt, false),
       {{"projectId", "p2"}, {"rotated", false}, {"epochAdvanced", nullptr}, {"gateResealed", false},
        {"resealedTo", sent}},
       k_member_owned_reason},
      {"advance unanswered", rekey_outcome_of("p3", false, 4, false, true, "http error: cut"),
       {{"projectId", "p3"}, {"rotated", nullptr}, {"epochAdvanced", 4}, {"gateResealed", false},
        {"resealedTo", sent}, {"error", "http error: cut"}},
       nullptr},
      {"re-gate failed", rekey_outcome_of("p4", true, 2, false, false, "api error 500: down"),
       {{"projectId", "p4"}, {"rotated", true}, {"epochAdvanced", 2}, {"gateResealed", false},
        {"resealedTo", sent}, {"error", "api error 500: down"}},
       nullptr},
      {"failed before any write", std::unexpected(CliError::api(500, "down")),
       {{"projectId", "p5"}, {"rotated", false}, {"error", "api error 500: down"}}, nullptr},
  };
  for (const auto& c : cases) {
    // Taken from the expected row, since a failed outcome such as p5's carries no id.
    const std::string id = c.removal_row.at("projectId");
    ProjectRekeySweep removal, rotation;
    removal.add(id, [&] { return c.outcome; }, RowStyle::removal);
    rotation.add(id, [&] { return c.outcome; }, RowStyle::rotation);
    EXPECT_EQ(removal.rows(), json::array({c.removal_row})) << c.name;
    json rotation_row = c.removal_row;
    rotation_row["rekeyed"] = rotation_row["rotated"];
    rotation_row.erase("rotated");
    if (c.outcome) rotation_row["reason"] = c.reason;
    EXPECT_EQ(rotation.rows(), json::array({rotation_row})) << c.name;
    // p2 was not re-keyed but has no error, so nothing is left to rerun; p4 was re-keyed, yet its
    // error still counts.
    EXPECT_EQ(unfinished_sweep(removal.rows()).has_value(), c.removal_row.contains("error")) << c.name;
  }
}

TEST(ProjectRekeySweep, TheUnfinishedProjectsAreNamedOnceTheirRowsArePrinted) {
  EXPECT_FALSE(unfinished_sweep(json()));
  EXPECT_FALSE(unfinished_sweep(json::array()));
  // p2 has no error and sits between the others, so the message must skip it and still join p1 and
  // p3.
  const json rows = {{{"projectId", "p1"}, {"error", "x"}}, {{"projectId", "p2"}}, {{"projectId", "p3"}, {"error", "y"}}};
  EXPECT_EQ(unfinished_sweep(rows)->display(),
            "refused: the re-keying of projects p1, p3 did not finish (their rows say why); running the same command "
            "again finishes them");
  EXPECT_EQ(unfinished_sweep(json::array({rows[0]}))->display(),
            "refused: the re-keying of project p1 did not finish (its row says why); running the same command again "
            "finishes it");
}

}  // namespace
}  // namespace korvella::core::organizations
