/*
 * Checks which key epoch a sharing route may carry when content is about to be written again. The
 * newest epoch held is drawn from up to three places: the ring passed in, the child epochs bound
 * by the wraps and, for a task, the ledger in the folder. A table of routes runs through one
 * helper that turns the result into a string, empty when the route is accepted. Two further tests
 * cover the wraps and a ledger that cannot be read.
 */
#include "core/trust/newest_held_key.hpp"

#include <gtest/gtest.h>

#include "core/trust/key_trust.hpp"
#include "core/trust/trust_files.hpp"
#include "support/trust_file_lines.hpp"
#include "support/trust_folder.hpp"

namespace korvella::core::trust {
namespace {

using namespace testing;
using records::ResourceKind;

// Epoch n gets the key 0xA0 + n, the same rule SetUp uses for t1's ledger lines, so ring and
// ledger never disagree about a key and only the epochs decide the outcome.
crypto::ResourceKeyring held_ring(std::initializer_list<std::uint8_t> epochs) {
  crypto::ResourceKeyring ring;
  for (const std::uint8_t epoch : epochs) ring.insert_or_assign(epoch, key_of(0xA0 + epoch));
  return ring;
}

std::string refusal(std::string_view kind, int route, int newest) {
  return fmt::format(
      "refused: the sharing route's {} key epoch {} is not the newest held epoch {}; refusing to overwrite "
      "encrypted content",
      kind, route, newest);
}

// This device opened epochs 0 and 1 of task t1 before and advanced project
// p1 to epoch 3.
struct NewestHeldKey : TrustFolderTest {
  // Leaves the ledger's newest epoch at 1 for t1 and at 3 for p1; t2 and p2 have no line, so cases
  // on them rest on the ring or the wraps.
  void SetUp() override {
    TrustState state(session);
    for (const std::uint8_t epoch : {0, 1})
      state.note_key({"task", "t1", epoch, key_fingerprint_of(0xA0 + epoch), false});
    ASSERT_TRUE(note_made_key(state, ResourceKind::Project, "p1", 3, key_of(0xC3)));
    ASSERT_TRUE(state.commit());
  }

  std::string check(ResourceKind kind, std::string_view id, std::uint8_t route, const HeldKeys& held,
                    RouteEpoch rule) {
    TrustState state(session);
    const auto checked = check_route_epoch(state, kind, id, route, held, rule);
    return checked ? "" : checked.error().display();
  }

  std::string way_back(std::string_view id, std::uint8_t epoch) const {
    // The space after the epoch is part of the search, so that epoch 1 cannot match a line for
    // epoch 10.
    const std::string start = fmt::format("task:{} {} ", id, epoch);
    const auto line = file_line(dir.path() / k_key_epochs_file.name, start);
    // The expected ending is built with ledger_way_back itself, so these cases check which line,
    // epoch and key are named, not the wording.
    return ". " + ledger_way_back(line, fmt::format("task {}", id), epoch, key_fingerprint_of(0xA0 + epoch));
  }
};

TEST_F(NewestHeldKey, ARouteBelowTheNewestEpochOfTheRingOrTheLedgerIsRefused) {
  const auto own = held_ring({0, 1, 2});
  const auto empty = held_ring({});
  const struct {
    ResourceKind kind;
    std::string_view id;
    std::uint8_t route;
    // A reference, yet held_ring({0}) may be written straight into the table: brace initialization
    // of an aggregate extends the life of such a temporary to that of the array. A constructor or
    // a vector would not do that.
    const crypto::ResourceKeyring& ring;
    RouteEpoch rule;
    std::string expected;
  } cases[] = {
      {ResourceKind::Task, "t2", 2, own, RouteEpoch::not_older, ""},
      {ResourceKind::Task, "t2", 1, own, RouteEpoch::not_older, refusal("task", 1, 2)},
      // Above the ring a task's key may still come through its parent's door.
      {ResourceKind::Task, "t2", 3, own, RouteEpoch::not_older, ""},
      {ResourceKind::Project, "p2", 3, own, RouteEpoch::newest, refusal("project", 3, 2)},
      {ResourceKind::Task, "t2", 0, empty, RouteEpoch::not_older, ""},
      // Where the ring holds the ledger's newest too, the ring decides and no line is named.
      {ResourceKind::Task, "t1", 0, own, RouteEpoch::not_older, refusal("task", 0, 2)},
      // Where the ledger alone holds it, its line and the way back are named.
      {ResourceKind::Task, "t1", 0, empty, RouteEpoch::not_older, refusal("task", 0, 1) + way_back("t1", 1)},
      {ResourceKind::Task, "t1", 0, held_ring({0}), RouteEpoch::not_older,
       refusal("task", 0, 1) + way_back("t1", 1)},
      {ResourceKind::Task, "t1", 1, empty, RouteEpoch::not_older, ""},
      // A project's notes do not count: a read notes an organization's staged epoch as listed.
      {ResourceKind::Project, "p1", 2, held_ring({0, 1, 2}), RouteEpoch::newest, ""},
  };
  // With the ring {0} and t1 at route 0, the ring's newest is 0 but the ledger's is 1, so the
  // route is refused as 0 against 1. For p1 at route 2 the ledger's 3 is passed over and the
  // ring's 2 decides.
  for (const auto& c : cases)
    EXPECT_EQ(check(c.kind, c.id, c.route, {.own = c.ring}, c.rule), c.expected)
        << c.id << " at " << int(c.route);
}

TEST_F(NewestHeldKey, TheChildEpochsTheWrapsBindAreHeldToo) {
  const auto empty = held_ring({});
  // The largest value stands in the middle, so taking the first or the last epoch instead of the
  // greatest would fail here.
  const std::uint8_t wrapped[] = {0, 4, 2};
  EXPECT_EQ(check(ResourceKind::Task, "t2", 0, {.own = empty, .wrapped = wrapped}, RouteEpoch::not_older),
            refusal("task", 0, 4));
  EXPECT_EQ(check(ResourceKind::Task, "t2", 4, {.own = empty, .wrapped = wrapped}, RouteEpoch::not_older),
            "");
  // The wraps' newest above the ledger's: no line to name.
  EXPECT_EQ(check(ResourceKind::Task, "t1", 1, {.own = empty, .wrapped = wrapped}, RouteEpoch::not_older),
            refusal("task", 1, 4));
}

TEST_F(NewestHeldKey, ALedgerThatDoesNotReadStopsATasksWriteButNotAProjects) {
  // The file has to go first, since a directory cannot be created under a name that is taken.
  std::filesystem::remove(dir.path() / k_key_epochs_file.name);
  std::filesystem::create_directory(dir.path() / k_key_epochs_file.name);
  const auto own = held_ring({0});
  const std::string path = (dir.path() / k_key_epochs_file.name).string();
  // Route 0 is the ring's newest, so the ring alone would let it through; the error can only come
  // from consulting the ledger.
  EXPECT_EQ(check(ResourceKind::Task, "t1", 0, {.own = own}, RouteEpoch::not_older),
            "configuration error: " + path +
                " is not a regular file (not a regular file); remove it and run the "
                "command again");
  EXPECT_EQ(check(ResourceKind::Project, "p1", 0, {.own = own}, RouteEpoch::newest), "");
}

}  // namespace
}  // namespace korvella::core::trust
