#include "core/tasks/listed_tasks.hpp"

#include <algorithm>
#include <cstring>

#include "base/try.hpp"
#include "endpoints/task_listing.hpp"

namespace korvella::core::tasks {
namespace {

// Packed tasks go into blocks of this size, each allocated once and filled in
// turn: a task costs its bytes, with no heap block of its own.
constexpr std::size_t k_block_size = std::size_t{1} << 20;

}  // namespace

std::string_view ListedTasks::store(std::string_view packed) {
  if (packed.size() > m_block_room) {
    const std::size_t size = std::max(k_block_size, packed.size());
    m_blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
    m_block_end = m_blocks.back().get();
    m_block_room = size;
  }
  char* const start = m_block_end;
  std::memcpy(start, packed.data(), packed.size());
  m_block_end += packed.size();
  m_block_room -= packed.size();
  return {start, packed.size()};
}

void ListedTasks::add(const records::Task& task) {
  m_scratch.clear();
  records::pack_task(task, m_shared, m_scratch);
  const std::string_view packed = store(m_scratch);
  const records::PackedLeadingTexts texts = records::packed_leading_texts(packed);
  Entry entry{packed, texts.id, {}};
  entry.key.closed = task.is_completed || task.canceled_at.has_value();
  if (texts.due_at) entry.key.due = m_layouts.read(*texts.due_at);
  entry.key.created = m_layouts.read(texts.created_at);
  entry.key.id = texts.id;
  m_entries.push_back(entry);
}

void ListedTasks::put_in_listing_order() {
  endpoints::keep_first_copies(m_entries);
  endpoints::sort_stably_in_place(m_entries, [](const Entry& a, const Entry& b) {
    return view::compare_order_keys(a.key, b.key) < 0;
  });
}

void ListedTasks::unpack(std::size_t index, records::Task& task) const {
  records::unpack_task(m_entries[index].packed, m_shared, task);
}

void ListedTasks::retain_open() {
  std::erase_if(m_entries, [](const Entry& entry) { return entry.key.closed; });
}

Result<ListedTasks> fetch_listed_tasks(api::TokenSession& tokens) {
  ListedTasks listed;
  endpoints::TaskPaging paging;
  std::optional<std::string> cursor;
  for (;;) {
    TRY_ASSIGN(auto page, api::send_with_refresh<api::get_page>(tokens, endpoints::task_page_path(cursor), {},
                                                                 endpoints::task_page_decoder()));
    TRY(paging.check_contract(page.pagination_contract));
    TRY_ASSIGN(cursor, paging.next(page.next_cursor, page.items.size()));
    for (const records::Task& task : page.items) listed.add(task);
    if (!cursor) break;
  }
  listed.put_in_listing_order();
  return listed;
}

}  // namespace korvella::core::tasks
