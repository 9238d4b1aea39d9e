/*
 * Reseals a project's label names for a key rotation: the projections at the current epoch are
 * opened with the ring's key and sealed again under the new key at the next epoch. One test
 * follows a successful rotation and opens the results again; the other goes through the conditions
 * that refuse the whole batch. The projections come from one helper that seals them for
 * organization "o1".
 */
#include "core/sharing/label_projections.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "records/org_content.hpp"
#include "support/sharing_fixtures.hpp"

namespace korvella::core::sharing {
namespace {

using namespace testing;

// The seal is bound to the organization, project, label id and epoch, so these must agree with the
// fields of the label. The epoch is cut to a byte for sealing, so pass values from 0 to 255. A
// failed seal makes value() throw.
records::ProjectLabel projection(std::string id, std::string project, std::int32_t epoch, ByteView key,
                                 std::string_view name = "Urgent") {
  records::ProjectLabel label{.id = id, .project_id = project, .key_epoch = epoch, .encrypted_content = {}};
  label.encrypted_content =
      records::seal_org_label_projection(records::NamedContent{.name = SecretString(name)}, key, "o1",
                                         project, id, static_cast<std::uint8_t>(epoch))
          .value();
  return label;
}

// emplace keeps the first key given for an epoch, unlike insert_key, which replaces it.
crypto::ResourceKeyring ring(std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> epochs) {
  crypto::ResourceKeyring keys;
  for (const auto& [epoch, fill] : epochs) keys.emplace(epoch, key_of(fill));
  return keys;
}

TEST(ResealLabelProjections, CurrentEpochOnlySortedByLabelAndOpenOnlyUnderTheNewKeyAtTheNewEpoch) {
  const auto keys = ring({{0, 0x10}, {1, 0x11}});
  // The current epoch is 1, so "l-old" at epoch 0 is left out although the ring has its key. The
  // other two are listed as b, a and must come back as a, b.
  const std::vector<records::ProjectLabel> listed = {projection("l-b", "p1", 1, key_of(0x11), "B"),
                                                     projection("l-old", "p1", 0, key_of(0x10)),
                                                     projection("l-a", "p1", 1, key_of(0x11), "A")};
  const auto resealed = reseal_label_projections(listed, keys, "o1", "p1", 1, key_of(0x12), 2);
  ASSERT_TRUE(resealed) << resealed.error().display();
  ASSERT_EQ(resealed->size(), 2u);
  EXPECT_EQ((*resealed)[0].label_id, "l-a");
  EXPECT_EQ((*resealed)[1].label_id, "l-b");
  for (const auto& item : *resealed) {
    EXPECT_EQ(item.key_epoch, 2);
    const auto opened = records::open_org_label_projection(item.encrypted_content, key_of(0x12), "o1", "p1",
                                                           item.label_id, 2);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->name.view(), item.label_id == "l-a" ? "A" : "B");
    // The old key is tried with the right ids and the new epoch, so only the key itself can make
    // this fail.
    EXPECT_FALSE(records::open_org_label_projection(item.encrypted_content, key_of(0x11), "o1", "p1",
                                                    item.label_id, 2));
  }
}

TEST(ResealLabelProjections, RefusalsNameWhatBlocks) {
  const auto keys = ring({{1, 0x11}});
  auto without_content = projection("l1", "p1", 1, key_of(0x11));
  without_content.encrypted_content.reset();
  struct Case {
    std::vector<records::ProjectLabel> listed;
    std::uint8_t current;
    std::int32_t next;
    std::string_view error;
  };
  // The first projection is at epoch 0 while 1 is current, yet it is refused: the project is
  // checked even for entries that would otherwise be left out. The last two cases have no labels
  // at all, so a missing current key (the ring holds only epoch 1) and a next epoch of 256, one
  // past what a byte holds, are refused even with nothing to reseal.
  const Case cases[] = {
      {{projection("l1", "p2", 0, key_of(0x11))},
       1,
       2,
       "a project-label projection named a different project"},
      {{projection("l1", "p1", 1, key_of(0x11)), projection("l1", "p1", 1, key_of(0x11))},
       1,
       2,
       "a project-label projection was duplicated at the current project epoch"},
      {{without_content}, 1, 2, "a current project-label projection has no encrypted content"},
      {{projection("l1", "p1", 1, key_of(0x99))},
       1,
       2,
       "a current project-label projection cannot be opened at its exact epoch"},
      {{}, 0, 1, "the current project key is unavailable for label rotation"},
      {{}, 1, 256, "the project key epoch is at its maximum"},
  };
  for (const auto& c : cases) {
    const auto resealed =
        reseal_label_projections(c.listed, keys, "o1", "p1", c.current, key_of(0x12), c.next);
    ASSERT_FALSE(resealed) << c.error;
    EXPECT_EQ(resealed.error().display(), fmt::format("refused: {}", c.error));
  }
}

}  // namespace
}  // namespace korvella::core::sharing
