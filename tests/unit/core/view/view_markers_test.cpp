/*
 * Follows the outcome of opening a sealed field until it shows in a JSON view.
 * record_content_status hands back an opened value or files the field's name in a
 * ViewContentStatus, and apply_view_markers later writes the collected names into the view.
 */
#include "core/view/view_markers.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace korvella::core::view {
namespace {

using nlohmann::json;
using State = SealedContentState<std::string>;

TEST(RecordContentStatus, ReturnsOpenedDocumentAndRecordsFailuresOnce) {
  ViewContentStatus status;
  EXPECT_EQ(record_content_status(status, "title", State::opened("T")), std::optional<std::string>("T"));
  EXPECT_EQ(record_content_status(status, "title", State::absent()), std::nullopt);
  // "project" fails twice with "labels" in between: the list must keep one entry per field, in
  // order of first failure.
  EXPECT_EQ(record_content_status(status, "project", State::undecryptable()), std::nullopt);
  EXPECT_EQ(record_content_status(status, "labels", State::undecryptable()), std::nullopt);
  EXPECT_EQ(record_content_status(status, "project", State::undecryptable()), std::nullopt);
  EXPECT_EQ(record_content_status(status, "name", State::needs_newer_client()), std::nullopt);
  EXPECT_EQ(record_content_status(status, "name", State::needs_newer_client()), std::nullopt);
  EXPECT_EQ(status.undecryptable(), (std::vector<std::string>{"project", "labels"}));
  EXPECT_EQ(status.needs_newer_client(), (std::vector<std::string>{"name"}));
}

TEST(ApplyViewMarkers, AddsOnlyNonEmptyListsToObjects) {
  ViewContentStatus status;
  status.mark_undecryptable("title");
  status.mark_needs_newer_client("taskKey");
  // A marker key already in the view is overwritten, so "stale" must not survive beside "title".
  const auto view = apply_view_markers(json{{"id", "t1"}, {"__undecryptable", "stale"}}, status);
  EXPECT_EQ(view,
            (json{{"id", "t1"}, {"__undecryptable", {"title"}}, {"__needs_newer_client", {"taskKey"}}}));
  // nlohmann::json sorts object keys by default, and '_' comes before 'i'.
  EXPECT_EQ(view.begin().key(), "__needs_newer_client");

  // A kind without failures gets no key at all, rather than an empty list.
  EXPECT_EQ(apply_view_markers(json{{"id", "t1"}}, ViewContentStatus{}), (json{{"id", "t1"}}));
  ViewContentStatus only_newer;
  only_newer.mark_needs_newer_client("name");
  EXPECT_EQ(apply_view_markers(json{{"id", "a"}}, only_newer),
            (json{{"id", "a"}, {"__needs_newer_client", {"name"}}}));
}

TEST(ApplyViewMarkers, LeavesNonObjectsUnchanged) {
  ViewContentStatus status;
  status.mark_undecryptable("title");
  EXPECT_EQ(apply_view_markers(json::array({1, 2}), status), json::array({1, 2}));
  EXPECT_EQ(apply_view_markers(json("text"), status), json("text"));
}

}  // namespace
}  // namespace korvella::core::view
