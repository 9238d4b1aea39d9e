#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "api/refresh_and_repeat.hpp"
#include "base/cli_error.hpp"
#include "base/try.hpp"
#include "records/task.hpp"

namespace korvella::endpoints {

inline constexpr std::size_t k_task_page_size = 200;
// The only paging the listing trusts: pages cut by immutable task ids, so that
// no task is skipped or repeated while the account changes underneath.
inline constexpr std::string_view k_task_pagination_contract = "task-id-v1";

// The path of the first page (no cursor) or of the page after `cursor`. The
// cursor comes from a response header, so it is percent-encoded: it cannot add
// a query member or a fragment.
std::string task_page_path(const std::optional<std::string>& cursor);

// Follows the cursors of one listing and refuses what would lose or repeat
// tasks: a page without the contract, a cursor seen before, a full page without
// a cursor.
class TaskPaging {
 public:
  // Call for each page before its tasks are taken.
  [[nodiscard]] Result<void> check_contract(const std::optional<std::string>& contract) const;
  // The cursor of the next page, or none when the listing is complete.
  [[nodiscard]] Result<std::optional<std::string>> next(const std::optional<std::string>& next_cursor,
                                                        std::size_t tasks_received);

 private:
  std::set<std::string> m_seen_cursors;
};

// Drops every task whose id came earlier in the list, keeping the order.
template <class Task>
void keep_first_copies(std::vector<Task>& tasks) {
  // Views of ids that stay where they are until the marks are all made, so no
  // id is copied: a long listing touches no more memory than its tasks.
  std::unordered_set<std::string_view> seen;
  seen.reserve(tasks.size());
  std::vector<bool> repeated(tasks.size());
  for (std::size_t i = 0; i < tasks.size(); ++i) repeated[i] = !seen.insert(tasks[i].id).second;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < tasks.size(); ++i)
    if (!repeated[i]) {
      if (kept != i) tasks[kept] = std::move(tasks[i]);
      ++kept;
    }
  tasks.erase(tasks.begin() + static_cast<std::ptrdiff_t>(kept), tasks.end());
}

// Sorts stably by `order`, moving each task at most once: the order is found
// on indices, then the tasks move along the cycles of that permutation. A task
// record is large; a merge sort of the records themselves moved each of them
// about log2(n) times and held a second buffer of them.
template <class Task, class Compare>
void sort_stably_in_place(std::vector<Task>& tasks, const Compare& order) {
  std::vector<std::size_t> from(tasks.size());
  for (std::size_t i = 0; i < from.size(); ++i) from[i] = i;
  std::stable_sort(from.begin(), from.end(),
                   [&](std::size_t a, std::size_t b) { return order(tasks[a], tasks[b]); });
  // Place i takes the task now at from[i]; a place already filled points at itself.
  for (std::size_t start = 0; start < from.size(); ++start) {
    if (from[start] == start) continue;
    Task spare = std::move(tasks[start]);
    std::size_t at = start;
    for (;;) {
      const std::size_t next = from[at];
      from[at] = at;
      if (next == start) {
        tasks[at] = std::move(spare);
        break;
      }
      tasks[at] = std::move(tasks[next]);
      at = next;
    }
  }
}

// Every task of the account, each once (its first copy), in `listing_order`
// (stable). Each page is read with one renewal and repeat on HTTP 401; any
// failure drops the tasks taken so far. The pages are kept apart until the
// last one has come, then moved into one list of the exact size, each page
// released as soon as it is moved: no list is regrown and copied on the way.
template <class Task>
[[nodiscard]] Result<std::vector<Task>> list_all_tasks(
    api::TokenSession& session, const api::ListDecoder<Task>& decode,
    const std::function<bool(const Task&, const Task&)>& listing_order) {
  std::vector<std::vector<Task>> pages;
  std::size_t total = 0;
  TaskPaging paging;
  std::optional<std::string> cursor;
  for (;;) {
    TRY_ASSIGN(auto page, api::send_with_refresh<api::get_page>(session, task_page_path(cursor), {}, decode));
    TRY(paging.check_contract(page.pagination_contract));
    const std::size_t received = page.items.size();
    total += received;
    pages.push_back(std::move(page.items));
    TRY_ASSIGN(cursor, paging.next(page.next_cursor, received));
    if (!cursor) break;
  }
  std::vector<Task> tasks;
  tasks.reserve(total);
  for (auto& page : pages) {
    tasks.insert(tasks.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
    std::vector<Task>().swap(page);
  }
  keep_first_copies(tasks);
  sort_stably_in_place(tasks, listing_order);
  return tasks;
}

// The account's tasks as the task records the service sends, in `listing_order`
// (the views' listing comparison).
using TaskOrder = std::function<bool(const records::Task&, const records::Task&)>;
[[nodiscard]] Result<std::vector<records::Task>> list_all_tasks(api::TokenSession& session,
                                                                const TaskOrder& listing_order);

}  // namespace korvella::endpoints
