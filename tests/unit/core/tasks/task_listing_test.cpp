/*
 * Checks which tasks a listing keeps, in what order, and when it admits that an unreadable name or
 * title may have hidden a match. A test first calls serve(), which registers one page of tasks and
 * a project list on the fake service; list() then runs list_tasks with the inherited session and
 * key, and ids() reduces the result to task ids for comparison. Names and titles are really
 * sealed, so an unreadable one is made by sealing it under other_key instead of dek. The last two
 * tests cover task_views_matching, which filters tasks already read, and is_uuid_text.
 */
#include "core/tasks/task_listing.hpp"

#include "ops_fixture.hpp"

namespace korvella::core::tasks {
namespace {

using nlohmann::json;
using testing::sealed_title;
using testing::task_json;

constexpr std::string_view k_first_page = "/api/tasks/?include=all&limit=200&paginationOrder=id";
constexpr std::string_view k_home = "0191f2c4-aaaa-7aaa-8aaa-aaaaaaaaaaaa";
constexpr std::string_view k_work = "0191f2c4-bbbb-7bbb-8bbb-bbbbbbbbbbbb";

// The binding must be the one the reader opens with, such as "label:l1" for label l1. A failed
// seal is recorded as a test failure and yields an empty string, since EXPECT_TRUE does not stop
// the helper.
std::string listing_sealed_name(std::string_view name, ByteView key, std::string_view binding) {
  auto sealed = records::seal_content(records::NamedContent{SecretString(name), std::nullopt, std::nullopt},
                                      key, binding);
  EXPECT_TRUE(sealed.has_value());
  return sealed.value_or("");
}

class TaskListingTest : public testing::TaskOpsTest {
 protected:
  // One page holding the tasks, and the account's projects "Home" and "Work"
  // (Work's name sealed under another key when `work_readable` is false).
  void serve(const json& tasks, bool work_readable = true) {
    service.on("GET", k_first_page,
               testing::reply(200, tasks.dump(), {{"x-korvella-pagination-contract", "task-id-v1"}}));
    // Only the key changes; the binding below stays correct, so the wrong key alone keeps Work's
    // name from opening.
    const ByteView work_key = work_readable ? ByteView(dek) : ByteView(other_key);
    service.on_json(
        "GET", "/api/projects/",
        json::array(
            {{{"id", k_home},
              {"encryptedContent", listing_sealed_name("Home", dek, "project:" + std::string(k_home))}},
             {{"id", k_work},
              {"encryptedContent",
               listing_sealed_name("Work", work_key, "project:" + std::string(k_work))}}}));
  }

  // An empty title asks for a task whose title cannot be read: "hidden" is sealed under other_key
  // with the task's own binding. Any encryptedContent passed in `extra` is overwritten.
  json task(std::string_view id, std::string_view title, std::string_view project,
            json extra = json::object()) {
    const ByteView key = title.empty() ? ByteView(other_key) : ByteView(dek);
    extra["encryptedContent"] =
        sealed_title(title.empty() ? "hidden" : title, key, "task:" + std::string(id));
    return task_json(id, project, extra);
  }

  // ASSERT cannot be used in a function that returns a value, so a failed listing is recorded here
  // and an empty one is returned for the caller to compare.
  TaskListing list(const TaskListQuery& query) {
    auto listing = list_tasks(session, dek, query);
    EXPECT_TRUE(listing) << listing.error().display();
    return listing ? std::move(*listing) : TaskListing{};
  }

  // Keeps the order of the views, so comparing ids checks the sorting as well as the filtering.
  static std::vector<std::string> ids(const TaskListing& listing) {
    std::vector<std::string> out;
    for (const json& view : listing.views) out.push_back(view.at("id"));
    return out;
  }

  SecretBytes other_key = testing::key_of(0x77);
};

// Closed covers both completed and canceled tasks; one flag brings back both.
TEST_F(TaskListingTest, OpenTasksOnlyUnlessAllAreAsked) {
  serve(json::array({task("a", "Open", k_home), task("b", "Done", k_home, {{"isCompleted", true}}),
                     task("c", "Canceled", k_home, {{"canceledAt", "2026-01-02T00:00:00Z"}})}));
  EXPECT_EQ(ids(list({})), std::vector<std::string>{"a"});
  EXPECT_EQ(ids(list({.include_closed = true})), (std::vector<std::string>{"a", "b", "c"}));
  // No filter names a project, so the projects are never read.
  EXPECT_EQ(service.count_of("GET", "/api/projects/"), 0u);
}

TEST_F(TaskListingTest, ProjectByIdInAnyCaseOrByNameInAnyCase) {
  serve(json::array({task("a", "Milk", k_home), task("b", "Report", k_work)}));
  std::string upper(k_work);
  // The cast to unsigned char is needed because std::toupper is undefined for negative char
  // values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // "Garden" and "" match no project. Both project names opened, so the empty result is certain
  // and is not flagged incomplete. An empty project filter is still a filter: it does not fall
  // back to listing every task.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {upper, {"b"}}, {"HOME", {"a"}}, {"work", {"b"}}, {"Garden", {}}, {"", {}},
  };
  for (const auto& [filter, expected] : cases) {
    const TaskListing listing = list({.project = filter});
    EXPECT_EQ(ids(listing), expected) << filter;
    EXPECT_FALSE(listing.filter_incomplete) << filter;
  }
}

TEST_F(TaskListingTest, AnUnreadableProjectNameMakesTheProjectFilterIncomplete) {
  serve(json::array({task("a", "Milk", k_home), task("b", "Report", k_work)}), /*work_readable=*/false);
  // The name that would have matched stays sealed, so an empty result alone would wrongly read as
  // "no such tasks"; the flag tells the two apart.
  const TaskListing by_name = list({.project = "Work"});
  EXPECT_TRUE(by_name.views.empty());
  EXPECT_TRUE(by_name.filter_incomplete);
  // Matched by its id, the same project is found and nothing is missing.
  const TaskListing by_id = list({.project = std::string(k_work)});
  EXPECT_EQ(ids(by_id), std::vector<std::string>{"b"});
  EXPECT_FALSE(by_id.filter_incomplete);
}

TEST_F(TaskListingTest, SectionIsExact) {
  serve(json::array({task("a", "One", k_home, {{"projectSectionId", "s1"}}),
                     task("b", "Two", k_home, {{"projectSectionId", "S1"}}), task("c", "Three", k_home)}));
  // The project "home" matches in another case, but section "s1" does not match "S1", and a task
  // without a section is left out.
  EXPECT_EQ(ids(list({.project = "home", .section = "s1"})), std::vector<std::string>{"a"});
}

TEST_F(TaskListingTest, TextFiltersRunOnOpenedTitlesAndLabels) {
  serve(json::array(
      {task("a", "Buy MILK", k_home,
            {{"labelDetails",
              {{{"id", "l1"}, {"encryptedContent", listing_sealed_name("Errands", dek, "label:l1")}}}}}),
       task("b", "Call mum", k_home), task("c", "", k_home)}));
  // The needle is trimmed and compared without regard to case: "  milk " finds "Buy MILK".
  const TaskListing contains = list({.contains = "  milk "});
  EXPECT_EQ(ids(contains), std::vector<std::string>{"a"});
  // The title of "c" did not open: it may have matched, and the listing says so.
  EXPECT_TRUE(contains.filter_incomplete);
  // A label must match as a whole, though in any case: "errands" finds "Errands", while "errand"
  // finds nothing.
  EXPECT_EQ(ids(list({.label = "errands"})), std::vector<std::string>{"a"});
  EXPECT_TRUE(list({.label = "errand"}).views.empty());

  // Without a text filter the unreadable task is listed, and nothing is flagged.
  const TaskListing all = list({});
  EXPECT_EQ(ids(all), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(all.filter_incomplete);
  // A needle of spaces alone counts as no filter, so even the unreadable "c" stays listed.
  EXPECT_EQ(ids(list({.contains = "   "})), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(TaskListingTest, TitleSortPutsUnreadableTitlesLastAndTiesByIdStable) {
  serve(json::array({task("d", "", k_home), task("c", "beta", k_home), task("b", "Alpha", k_home),
                     task("a", "beta", k_home)}));
  // Served as d, c, b, a. "Alpha" comes first, the two "beta" titles are ordered by id (a before
  // c) although c was served first, and d, which has no readable title, goes last.
  EXPECT_EQ(ids(list({.sort_by_title = true})), (std::vector<std::string>{"b", "a", "c", "d"}));
}

// The only task is completed and drops out before the project filter matters, so the page request
// is the sole call even though the filter gives a project name.
TEST_F(TaskListingTest, NothingLeftMeansNoKeyRecoveryAndNoProjectRead) {
  serve(json::array({task("a", "Done", k_home, {{"isCompleted", true}})}));
  const TaskListing listing = list({.project = "Home"});
  EXPECT_TRUE(listing.views.empty());
  EXPECT_EQ(service.calls(), std::vector<std::string>{"GET " + std::string(k_first_page)});
}

// The MCP listing's filter: completed tasks only when asked; the title text
// in Unicode lower case on both sides; an empty needle keeps every title that
// opened, and a task whose title did not open is never a match.
TEST_F(TaskListingTest, ViewsMatchingSkipCompletedAndFilterByOpenedTitle) {
  serve(json::array({task("a", "DevOps review", k_home), task("b", "Ops done", k_home, {{"isCompleted", true}}),
                     task("c", "Groceries", k_home), task("d", "", k_home)}));
  // Reads the tasks afresh on every call, because the read result is moved into
  // task_views_matching and cannot be used twice.
  auto matching = [&](bool include_completed, std::optional<std::string> needle) {
    TaskReadResult read = read_all_tasks_with_keys(session, dek);
    EXPECT_TRUE(read);
    std::vector<std::string> out;
    if (!read) return out;
    for (const json& view : task_views_matching(std::move(*read), dek, include_completed, needle))
      out.push_back(view.at("id"));
    return out;
  };
  // "Ops" becomes "ops" and is found inside "DevOps review"; "Ops done" also contains it but is
  // completed, so it appears only in the next check.
  EXPECT_EQ(matching(false, std::string("Ops")), (std::vector<std::string>{"a"}));
  EXPECT_EQ(matching(true, std::string("OPS")), (std::vector<std::string>{"a", "b"}));
  // No needle at all keeps the unreadable "d"; the empty needle below drops it.
  EXPECT_EQ(matching(false, std::nullopt), (std::vector<std::string>{"a", "c", "d"}));
  // The listing order puts completed tasks after open ones.
  EXPECT_EQ(matching(true, std::string("")), (std::vector<std::string>{"a", "c", "b"}));
}

TEST(UuidText, CanonicalFormInEitherCase) {
  EXPECT_TRUE(is_uuid_text("0191f2c4-aaaa-7aaa-8aaa-aaaaaaaaaaaa"));
  EXPECT_TRUE(is_uuid_text("0191F2C4-AAAA-7AAA-8AAA-AAAAAAAAAAAA"));
  // In turn: hyphens missing, one digit short, a non-hex "g", a "+" where a hyphen belongs, and
  // plain text.
  for (std::string_view text :
       {"0191f2c4aaaa7aaa8aaaaaaaaaaaaaaa", "0191f2c4-aaaa-7aaa-8aaa-aaaaaaaaaaa",
        "0191f2c4-aaaa-7aaa-8aaa-aaaaaaaaaaag", "0191f2c4+aaaa-7aaa-8aaa-aaaaaaaaaaaa", "Home"})
    EXPECT_FALSE(is_uuid_text(text)) << text;
}

}  // namespace
}  // namespace korvella::core::tasks
