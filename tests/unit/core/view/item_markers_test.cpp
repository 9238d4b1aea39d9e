/*
 * Fixes the rules by which the marker members of a JSON item decide whether it counts as
 * incomplete. The list helpers ask whether at least one item in a list is affected, and
 * item_field_unreadable asks about one named field.
 */
#include "core/view/item_markers.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <vector>

namespace korvella::core::view {
namespace {

using nlohmann::json;

TEST(ItemIncomplete, FollowsTheMarkerRules) {
  struct Case {
    json item;
    bool incomplete;
  };
  // An undecryptable marker is ignored only when it is an array naming nothing but project, the
  // empty array included; a number in it or a plain string counts as incomplete. The newer-client
  // key counts by its presence, even with null. An array or a text as the item itself does not
  // count.
  const Case cases[] = {
      {json{{"id", "a"}}, false},
      {json{{"__undecryptable", {"project"}}}, false},
      {json{{"__undecryptable", json::array()}}, false},
      {json{{"__undecryptable", {"project", "title"}}}, true},
      {json{{"__undecryptable", {"title"}}}, true},
      {json{{"__undecryptable", {1}}}, true},
      {json{{"__undecryptable", "project"}}, true},
      {json{{"__needs_newer_client", json::array()}}, true},
      {json{{"__needs_newer_client", nullptr}}, true},
      {json::array({json{{"__undecryptable", {"title"}}}}), false},
      {json("text"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(item_incomplete(c.item), c.incomplete) << c.item.dump();
}

TEST(ItemIncomplete, ListHelpers) {
  const std::vector<json> complete{json{{"id", "a"}}, json{{"__undecryptable", {"project"}}}};
  const std::vector<json> newer{json{{"id", "a"}}, json{{"__needs_newer_client", {"name"}}}};
  EXPECT_FALSE(any_item_incomplete(complete));
  EXPECT_FALSE(any_item_needs_newer_client(complete));
  EXPECT_TRUE(any_item_incomplete(newer));
  EXPECT_TRUE(any_item_needs_newer_client(newer));
  EXPECT_FALSE(any_item_incomplete(std::vector<json>{}));
}

TEST(ItemFieldUnreadable, LooksInBothMarkerArrays) {
  const json item{{"__undecryptable", {"name"}}, {"__needs_newer_client", {"taskKeyPrefix"}}};
  EXPECT_TRUE(item_field_unreadable(item, "name"));
  EXPECT_TRUE(item_field_unreadable(item, "taskKeyPrefix"));
  EXPECT_FALSE(item_field_unreadable(item, "Name"));
  // A marker that is a string, not an array, names no field, even if the text matches.
  EXPECT_FALSE(item_field_unreadable(json{{"__undecryptable", "name"}}, "name"));
  EXPECT_FALSE(item_field_unreadable(json{{"id", "x"}}, "name"));
}

}  // namespace
}  // namespace korvella::core::view
