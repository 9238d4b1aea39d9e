#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "api/refresh_and_repeat.hpp"
#include "base/cli_error.hpp"
#include "base/try.hpp"
#include "platform/memory_ahead.hpp"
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
  // The service pages by id, so ids normally only rise, and ids that only rise
  // cannot repeat: a listing of 10,000 tasks then needs no table of them.
  const auto not_rising = [](const Task& a, const Task& b) { return !(a.id < b.id); };
  if (std::adjacent_find(tasks.begin(), tasks.end(), not_rising) == tasks.end()) return;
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

namespace detail {

template <class Index, class Task, class Compare>
void sort_stably_by_index(std::vector<Task>& tasks, const Compare& order) {
  std::vector<Index> from(tasks.size());
  for (std::size_t i = 0; i < from.size(); ++i) from[i] = static_cast<Index>(i);
  std::stable_sort(from.begin(), from.end(), [&](Index a, Index b) { return order(tasks[a], tasks[b]); });
  // Place i takes the task now at from[i]; a place already filled points at itself.
  for (std::size_t start = 0; start < from.size(); ++start) {
    if (from[start] == start) continue;
    Task spare = std::move(tasks[start]);
    std::size_t at = start;
    for (;;) {
      const std::size_t next = from[at];
      from[at] = static_cast<Index>(at);
      if (next == start) {
        tasks[at] = std::move(spare);
        break;
      }
      tasks[at] = std::move(tasks[next]);
      at = next;
    }
  }
}

}  // namespace detail

// Sorts stably by `order`, moving each task at most once: the order is found
// on indices, then the tasks move along the cycles of that permutation. A task
// record is large; a merge sort of the records themselves moved each of them
// about log2(n) times and held a second buffer of them. A list already in order
// is left as it is, and the indices take 32 bits where that is enough.
template <class Task, class Compare>
void sort_stably_in_place(std::vector<Task>& tasks, const Compare& order) {
  if (std::is_sorted(tasks.begin(), tasks.end(), order)) return;
  if (tasks.size() <= std::numeric_limits<std::uint32_t>::max())
    detail::sort_stably_by_index<std::uint32_t>(tasks, order);
  else
    detail::sort_stably_by_index<std::size_t>(tasks, order);
}

// Pages a listing reserves room for once it has a second page: room no task
// fills is address space that is never touched (but for the rest of the large
// page the last task reaches), while each regrowth of the list moved every task
// taken so far into memory touched for the first time.
inline constexpr std::size_t k_task_pages_reserved = 64;
// Heap made present whenever that room is made, for the texts the next pages'
// tasks hold: every page's texts are fresh blocks on the heap, and on a virtual
// machine each first touch of a heap page is a trap to the hypervisor.
inline constexpr std::size_t k_heap_room_ahead = std::size_t{1} << 20;

// Every task of the account, each once (its first copy), in `listing_order`
// (stable; any callable comparing two tasks, called inline by the sort). Each
// page is read with one renewal and repeat on HTTP 401; any failure drops the
// tasks taken so far. Each page's tasks move straight into the one list, whose
// room is made a page at a time for a one-page listing and for many pages at
// once for a longer one; the part a page is about to fill is made present in
// one call, and so is room on the heap with the room for many pages. A page's
// own list is released before the next page is read, and its memory serves
// that page.
template <class Task, class Compare>
[[nodiscard]] Result<std::vector<Task>> list_all_tasks(api::TokenSession& session,
                                                       const api::ListDecoder<Task>& decode,
                                                       const Compare& listing_order) {
  std::vector<Task> tasks;
  TaskPaging paging;
  std::optional<std::string> cursor;
  for (;;) {
    TRY_ASSIGN(auto page, api::send_with_refresh<api::get_page>(session, task_page_path(cursor), {}, decode));
    TRY(paging.check_contract(page.pagination_contract));
    const std::size_t received = page.items.size();
    TRY_ASSIGN(cursor, paging.next(page.next_cursor, received));
    const std::size_t needed = tasks.size() + received;
    if (needed > tasks.capacity()) {
      tasks.reserve(cursor
                        ? std::max({needed, 2 * tasks.capacity(), k_task_page_size * k_task_pages_reserved})
                        : needed);
      if (cursor) {
        // Megabytes of task records: on 4 KiB pages the first write to each is
        // a trap to the hypervisor, even once it is present.
        platform::prefer_large_pages(tasks.data(), tasks.capacity() * sizeof(Task));
        platform::make_heap_room_present(k_heap_room_ahead);
      }
    }
    platform::make_present(tasks.data() + tasks.size(), received * sizeof(Task));
    tasks.insert(tasks.end(), std::make_move_iterator(page.items.begin()),
                 std::make_move_iterator(page.items.end()));
    if (!cursor) break;
  }
  keep_first_copies(tasks);
  sort_stably_in_place(tasks, listing_order);
  return tasks;
}

// Reads one page of task records, into a list with room for a full page.
[[nodiscard]] const api::ListDecoder<records::Task>& task_page_decoder();

// The account's tasks as the task records the service sends, in `listing_order`
// (the views' listing comparison).
template <class Compare>
[[nodiscard]] Result<std::vector<records::Task>> list_all_tasks(api::TokenSession& session,
                                                                const Compare& listing_order) {
  return list_all_tasks<records::Task>(session, task_page_decoder(), listing_order);
}

}  // namespace korvella::endpoints
