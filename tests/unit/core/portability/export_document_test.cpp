/*
 * Counts the records of an export and how many of them are marked as undecryptable.
 * count_undecryptable looks only at the direct elements of seven named top-level lists and adds
 * nothing for a list that is missing or not an array.
 */
#include "core/portability/export_document.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace korvella::core::portability {
namespace {

using nlohmann::json;

TEST(CountUndecryptableTest, EveryElementOfTheSevenListingsCountsMarkedOnesTwice) {
  const json unreadable = {{"id", "x"}, {"title", nullptr}, {"__undecryptable", {"title"}}};
  const json newer = {{"id", "n"}, {"name", nullptr}, {"__needs_newer_client", {"name"}}};
  const json document = {
      {"format", "korvella-export"},
      {"mode", "plaintext"},
      {"tasks", {unreadable, {{"id", "t"}}}},
      {"projects", {newer}},
      {"labels", json::array()},
      {"habits", {unreadable}},
      {"categories", {{{"id", "c"}}}},
      {"calendars", {{{"id", "cal"}}, unreadable}},
      {"calendar", {"not an object", {{"id", "b"}}}},
      // Not one of the seven: never counted.
      {"comments", {unreadable}},
  };
  const IntegrityCounts counts = count_undecryptable(document);
  // By list: tasks 2, projects 1, labels 0, habits 1, categories 1, calendars 2 and calendar 2,
  // where the plain string counts as a record too.
  EXPECT_EQ(counts.content_records, 9u);
  // One each in tasks, habits and calendars. The record marked __needs_newer_client is counted as
  // content but not here.
  EXPECT_EQ(counts.undecryptable, 3u);
}

TEST(CountUndecryptableTest, MissingOrOddListingsAddNothing) {
  EXPECT_EQ(count_undecryptable(json::object()).content_records, 0u);
  // The mark sits on a nested block, not on the task, so it must not be found.
  const json task_like_window = {{"blocks", json::array({json{{"__undecryptable", {"title"}}}})}};
  const json odd = {{"tasks", json::array({task_like_window})},
                    {"calendar", {{"blocks", json::array({json::object()})}}}};
  const IntegrityCounts counts = count_undecryptable(odd);
  EXPECT_EQ(counts.content_records, 1u);  // the one element of "tasks", itself unmarked
  EXPECT_EQ(counts.undecryptable, 0u);
  EXPECT_EQ(count_undecryptable(json::array({1, 2})).content_records, 0u);
}

}  // namespace
}  // namespace korvella::core::portability
