#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/refresh_and_repeat.hpp"
#include "base/cli_error.hpp"
#include "core/view/task_order.hpp"
#include "records/task.hpp"
#include "records/task_packing.hpp"

namespace korvella::core::tasks {

// Every task of a listing, packed (records/task_packing.hpp) beside the few
// texts and instants its order needs: a listing of tens of thousands of tasks
// holds each in a few hundred bytes until it is opened, and its sort compares
// instants and views instead of whole records.
class ListedTasks {
 public:
  ListedTasks() = default;
  ListedTasks(ListedTasks&&) = default;
  ListedTasks& operator=(ListedTasks&&) = default;

  // Packs a copy of the task at the end of the list.
  void add(const records::Task& task);
  // Drops every task whose id came earlier, keeping its first copy, and puts
  // the rest in the listing order (view::task_listing_order, stably).
  void put_in_listing_order();

  std::size_t size() const { return m_entries.size(); }
  bool empty() const { return m_entries.empty(); }

  // Unpacks the task at `index` into `task`, whose room is reused.
  void unpack(std::size_t index, records::Task& task) const;
  // Visits every task in order, each unpacked into one record.
  template <class Visit>
  void for_each(Visit&& visit) const {
    records::Task task;
    for (std::size_t i = 0; i < size(); ++i) {
      unpack(i, task);
      visit(static_cast<const records::Task&>(task));
    }
  }
  // Keeps the tasks for which `keep` is true, in order.
  template <class Keep>
  void retain(Keep&& keep) {
    records::Task task;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < size(); ++i) {
      unpack(i, task);
      if (keep(static_cast<const records::Task&>(task))) m_entries[kept++] = m_entries[i];
    }
    m_entries.resize(kept);
  }
  // Keeps the tasks neither completed nor canceled, read from the order keys.
  void retain_open();
  // The tasks that name a key beyond the account's own
  // (sharing::needs_shared_keys), unpacked into records of their own. Each was
  // judged as it was added, so the others are not unpacked at all.
  std::vector<records::Task> records_needing_shared_keys() const;

 private:
  // One order time, as numbers; its text stays in the packed bytes.
  struct HeldTime {
    std::int64_t seconds = 0;  // with nanoseconds, the instant, when `parses`
    std::uint64_t leading_digits = 0;
    // A listing has far fewer layouts than 2^31 (each is a text it holds).
    std::uint32_t layout : 31 = 0;
    std::uint32_t all_digits_leading : 1 = 0;
    // Below 2 * 10^9: a leap second's fraction is carried past 10^9.
    std::uint32_t nanoseconds : 31 = 0;
    std::uint32_t parses : 1 = 0;
  };
  static_assert(sizeof(HeldTime) == 24, "two of these are held for every listed task");
  // What the listing keeps of each task besides its bytes: small, as there is
  // one for every task and the list grows by doubling. The sort reads only
  // these numbers but for the rare pair that only the texts can order, so it
  // seldom reaches into the packed bytes, which lie all over the blocks.
  struct Entry {
    const char* packed = nullptr;  // in one of the blocks
    std::uint64_t id_prefix = 0;   // view::order_prefix of the id
    std::uint32_t size = 0;
    bool closed = false;
    bool has_due = false;
    bool needs_shared_keys = false;
    HeldTime due;
    HeldTime created;
  };

  std::string_view store(std::string_view packed);
  static std::string_view id_of(const Entry& entry);
  // The entry's order key; its texts are read from the packed bytes only when asked for.
  static view::TaskOrderKey order_key(const Entry& entry, bool with_texts);
  HeldTime read_time(std::string_view text);
  void keep_first_copies();

  std::vector<Entry> m_entries;
  std::vector<std::unique_ptr<char[]>> m_blocks;
  std::size_t m_block_room = 0;
  char* m_block_end = nullptr;
  records::SharedTexts m_shared;
  view::TimeLayouts m_layouts;
  std::string m_scratch;
};

// Every task of the account, each once, in the listing order: the task pages
// are read in turn, each page's records packed as it arrives and let go
// before the next page is asked for; any failure drops what was taken.
[[nodiscard]] Result<ListedTasks> fetch_listed_tasks(api::TokenSession& tokens);

}  // namespace korvella::core::tasks
