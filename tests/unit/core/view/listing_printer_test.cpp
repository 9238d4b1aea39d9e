/*
 * Runs the listing printers against string streams in place of standard output and standard error,
 * then compares the exit code and both texts. The list and search helpers collect these results in
 * a ListingPrinted, while task and with build the items and add marker members to them. An item
 * whose marker names a part such as the title makes the listing exit with 7, but in count mode
 * such items give 0 and a different note. The PrintList test near the end goes through the real
 * standard streams instead.
 */
#include "core/view/listing_printer.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

namespace korvella::core::view {
namespace {

using nlohmann::json;

// Members not named in the braces keep their defaults, so the empty braces select human output.
// k_both exists to show which flag wins when both are set.
constexpr OutputFlags k_listing_human{};
constexpr OutputFlags k_listing_json{.json = true};
constexpr OutputFlags k_listing_quiet{.quiet = true};
constexpr OutputFlags k_both{.json = true, .quiet = true};

// The note constants carry no line end of their own, so the expected text adds the one that the
// printer writes.
const std::string k_newer = std::string(k_newer_client_note) + "\n";
const std::string k_quiet_line = std::string(k_quiet_note) + "\n";

struct ListingPrinted {
  std::uint8_t code;
  std::string out;
  std::string err;
};

// An item without an id gives "row ?" instead of failing.
std::string id_row(const json& item) { return "row " + item.value("id", std::string("?")); }

ListingPrinted list(const OutputFlags& flags, const std::vector<json>& items,
                    std::string_view noun = "label(s)") {
  std::ostringstream out;
  std::ostringstream err;
  // The printer writes into the two local streams, so their texts are read only after it has
  // returned.
  const auto code = print_listing({out, err}, flags, noun, items, id_row);
  return {code, out.str(), err.str()};
}

json task(const char* id) { return json{{"id", id}, {"title", id}, {"priority", "P2"}}; }

// The item is taken by value, so the caller's own object stays as it was. Braces such as {"title"}
// arrive as a JSON array and a bare "task" as a string, which lets the same helper set both
// markers and the "kind" member.
json with(json item, const char* marker, json names) {
  item[marker] = std::move(names);
  return item;
}

// An empty array is "[]" on one line, without the line break that follows "[" when there are
// items. The human count still appears, on standard error, and carries the caller's noun.
TEST(PrintListing, EmptyListingInEveryMode) {
  const auto as_json = list(k_listing_json, {});
  EXPECT_EQ(as_json.code, 0);
  EXPECT_EQ(as_json.out, "[]\n");
  EXPECT_EQ(as_json.err, "");
  const auto counted = list(k_listing_quiet, {});
  EXPECT_EQ(counted.code, 0);
  EXPECT_EQ(counted.out, "0\n");
  EXPECT_EQ(counted.err, "");
  const auto human = list(k_listing_human, {}, "project(s)");
  EXPECT_EQ(human.code, 0);
  EXPECT_EQ(human.out, "");
  EXPECT_EQ(human.err, "0 project(s)\n");
}

// The task listing hands its printer the views only once every read has
// succeeded; a printer that wrote its opening at construction would leave a
// stray "[" on standard output when the listing then failed.
TEST(ListingPrinter, WritesNothingBeforeItsFirstItemThenWhatPrintListingWrites) {
  // The marked second item makes finish responsible for a note and, outside count mode, for the
  // code 7, so the comparison covers more than the rows.
  const std::vector<json> items{task("t1"), with(task("t2"), "__needs_newer_client", {"title"})};
  for (const auto& flags : {k_listing_human, k_listing_json, k_listing_quiet}) {
    std::ostringstream out;
    std::ostringstream err;
    ListingPrinter printer({out, err}, flags, "label(s)", id_row);
    EXPECT_EQ(out.str() + err.str(), "");
    for (const json& item : items) printer.add(item);
    // The total and the notes depend on all items, so finish comes after the last add.
    const auto code = printer.finish();
    const auto whole = list(flags, items);
    EXPECT_EQ(code, whole.code);
    EXPECT_EQ(out.str(), whole.out);
    EXPECT_EQ(err.str(), whole.err);
  }
}

TEST(PrintListing, HumanRowsOnStandardOutputCountOnStandardError) {
  const auto printed = list(k_listing_human, {json{{"id", "a"}}, json{{"id", "b"}}});
  EXPECT_EQ(printed.code, 0);
  EXPECT_EQ(printed.out, "row a\nrow b\n");
  EXPECT_EQ(printed.err, "2 label(s)\n");
}

// A row is one line however its texts came: a name cannot add a line, erase
// one or drive the terminal.
TEST(PrintListing, EachRowIsOneCleanLine) {
  // The line feed becomes a space, the carriage return and ESC together leave one space, and
  // U+009B and U+202E vanish. The "[2K" stays as harmless-looking plain characters, since without
  // its ESC it is ordinary text.
  const auto printed = list(k_listing_human, {json{{"id", "a\nrow forged\r\x1b[2K\xc2\x9b\u202e!"}}});
  EXPECT_EQ(printed.out, "row a row forged [2K!\n");
}

TEST(PrintListing, JsonModeIsOnePrettyArrayAndJsonWinsOverQuiet) {
  // The name is given first but printed second, because nlohmann's default object keeps its keys
  // sorted. Under k_both the same array appears and no count.
  const std::vector<json> items{json{{"name", "x"}, {"id", "a"}}};
  for (const auto& flags : {k_listing_json, k_both}) {
    const auto printed = list(flags, items);
    EXPECT_EQ(printed.code, 0);
    EXPECT_EQ(printed.out, "[\n  {\n    \"id\": \"a\",\n    \"name\": \"x\"\n  }\n]\n");
    EXPECT_EQ(printed.err, "");
  }
}

TEST(PrintListing, OnlyProjectUnreadableIsComplete) {
  // An unreadable project name alone does not make a task incomplete: the code stays 0 and no note
  // is written in these three modes.
  const std::vector<json> items{with(task("t1"), "__undecryptable", {"project"})};
  for (const auto& flags : {k_listing_human, k_listing_json, k_listing_quiet}) {
    const auto printed = list(flags, items);
    EXPECT_EQ(printed.code, 0);
    EXPECT_EQ(printed.err.find("note"), std::string::npos);
  }
}

TEST(PrintListing, UnreadableTitleGivesSevenExceptInCountMode) {
  // Adding "title" to the same marker is what turns the result into 7. Human and JSON output give
  // no note for it; count mode keeps 0 and writes the quiet note instead.
  const std::vector<json> items{task("t0"), with(task("t1"), "__undecryptable", {"project", "title"})};
  const auto human = list(k_listing_human, items);
  EXPECT_EQ(human.code, 7);
  EXPECT_EQ(human.err, "2 label(s)\n");
  const auto as_json = list(k_listing_json, items);
  EXPECT_EQ(as_json.code, 7);
  EXPECT_EQ(as_json.err, "");
  const auto counted = list(k_listing_quiet, items);
  EXPECT_EQ(counted.code, 0);
  EXPECT_EQ(counted.out, "2\n");
  EXPECT_EQ(counted.err, k_quiet_line);
}

TEST(PrintListing, NewerClientNoteOncePerListing) {
  // Two marked items, with different parts named, must still give a single note. In JSON mode it
  // goes to standard error, so standard output remains one parseable array.
  const std::vector<json> items{with(task("t1"), "__needs_newer_client", {"title"}),
                                with(task("t2"), "__needs_newer_client", {"labels"})};
  const auto human = list(k_listing_human, items);
  EXPECT_EQ(human.code, 7);
  EXPECT_EQ(human.err, "2 label(s)\n" + k_newer);
  const auto as_json = list(k_listing_json, items);
  EXPECT_EQ(as_json.code, 7);
  EXPECT_EQ(as_json.err, k_newer);
  EXPECT_EQ(as_json.out.find("note"), std::string::npos);
  const auto counted = list(k_listing_quiet, items);
  EXPECT_EQ(counted.code, 0);
  EXPECT_EQ(counted.err, k_quiet_line);
}

TEST(PrintTaskList, FilterNoteInEveryModeEvenWhenEmpty) {
  const std::string filter = std::string(k_filter_note) + "\n";
  for (const auto& flags : {k_listing_human, k_listing_json, k_listing_quiet}) {
    std::ostringstream out;
    std::ostringstream err;
    // The last argument, true, asks for the filter note. It gives 7 even in count mode and with no
    // items, unlike an item's own marker, which leaves count mode at 0.
    EXPECT_EQ(print_task_list({out, err}, flags, std::vector<json>{}, true), 7);
    // The note is the last thing on standard error, after any count.
    EXPECT_TRUE(err.str().ends_with(filter)) << err.str();
  }
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(print_task_list({out, err}, k_listing_human, std::vector<json>{task("t1")}, false), 0);
  EXPECT_EQ(out.str(), "[ ] t1  (priority=P2)  t1\n");
  EXPECT_EQ(err.str(), "1 task(s)\n");
}

// Takes the full set of items searched as well as the matches: the matches are printed, while the
// searched items decide whether something may have been missed.
ListingPrinted search(const OutputFlags& flags, const std::vector<json>& searched,
                      const std::vector<json>& matches) {
  std::ostringstream out;
  std::ostringstream err;
  const auto code = print_search_results({out, err}, flags, searched, matches);
  return {code, out.str(), err.str()};
}

TEST(PrintSearchResults, NewerClientOnlyAmongUnmatchedItems) {
  auto match = with(task("t1"), "kind", "task");
  // This task does not match, but its title could not be read, so it might have. That doubt gives
  // 7 and the search note, which follows the count and the newer client note.
  const auto hidden = with(with(task("t2"), "kind", "task"), "__needs_newer_client", {"title"});
  const auto printed = search(k_listing_human, {match, hidden}, {match});
  EXPECT_EQ(printed.code, 7);
  EXPECT_EQ(printed.out, "task: [ ] t1  (priority=P2)  t1\n");
  EXPECT_EQ(printed.err, "1 match(es)\n" + k_newer + std::string(k_search_note) + "\n");
}

TEST(PrintSearchResults, IncompleteMatchExitsSevenWithoutSearchNote) {
  // The incomplete item is itself a match, so nothing was overlooked: the code is 7 for the item,
  // without the search note.
  const auto match = with(with(task("t1"), "kind", "task"), "__undecryptable", {"title"});
  for (const auto& flags : {k_listing_human, k_listing_json}) {
    const auto printed = search(flags, {match}, {match});
    EXPECT_EQ(printed.code, 7);
    EXPECT_EQ(printed.err.find(k_search_note), std::string::npos);
  }
}

TEST(PrintSearchResults, NewerClientMatchNotesOnce) {
  const auto match = with(with(task("t1"), "kind", "task"), "__needs_newer_client", {"title"});
  // The marked item is searched twice and matched once. Neither the repeat nor the difference in
  // list lengths adds a second note or a search note.
  const auto printed = search(k_listing_json, {match, match}, {match});
  EXPECT_EQ(printed.code, 7);
  EXPECT_EQ(printed.err, k_newer);
}

TEST(PrintSearchResults, CompleteSearchExitsZero) {
  const auto match = with(task("t1"), "kind", "task");
  const auto printed =
      search(k_listing_quiet, {match, with(task("t2"), "__undecryptable", {"project"})}, {match});
  EXPECT_EQ(printed.code, 0);
  EXPECT_EQ(printed.out, "1\n");
  EXPECT_EQ(printed.err, "");
}

TEST(PrintList, WritesToTheStandardStreams) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // This call takes no streams, so both captures have to start before it. The record has no
  // "revokedAt", and its row reads "[active]".
  const auto code = print_list(k_listing_human, "agent(s)",
                               std::vector<json>{json{{"id", "a1"}, {"name", "Bot"}}}, agent_line);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Bot  [active]  a1\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "1 agent(s)\n");
  EXPECT_EQ(code, 0);
}

TEST(PrintListing, FailedWritesAreIgnored) {
  std::ostringstream out;
  // With badbit set each write to the stream is dropped. The row is lost, yet the count still
  // reaches standard error and the code stays 0.
  out.setstate(std::ios::badbit);
  std::ostringstream err;
  EXPECT_EQ(
      print_listing({out, err}, k_listing_human, "row(s)", std::vector<json>{json{{"id", "a"}}}, id_row), 0);
  EXPECT_EQ(err.str(), "1 row(s)\n");
}

}  // namespace
}  // namespace korvella::core::view
