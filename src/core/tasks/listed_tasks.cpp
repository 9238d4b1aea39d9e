/*
 * Collects a paged task listing into packed byte blocks and puts it in order without unpacking it.
 * The fetch loop adds each page's tasks; adding packs a record, copies the bytes into a block and
 * keeps a small entry that points at them. Filtering and sorting then move or drop entries while
 * the bytes stay where they are, so an entry's pointer lasts as long as the list holds its blocks.
 * Packing and unpacking go through the same shared texts, so an entry can be read back only
 * through the list that packed it.
 */
#include "core/tasks/listed_tasks.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "base/try.hpp"
#include "core/sharing/read_key_recovery.hpp"
#include "endpoints/task_listing.hpp"
#include "platform/memory_ahead.hpp"

namespace korvella::core::tasks {
namespace {

// Packed tasks go into blocks of this size, each allocated once and filled in
// turn: a task costs its bytes, with no heap block of its own.
constexpr std::size_t k_block_size = std::size_t{1} << 20;

}  // namespace

// The bytes of one task are never split over two blocks. With 100 bytes of room left, a 300-byte
// task opens a new block and those 100 bytes stay unused; a task larger than the block size gets a
// block of exactly its own length. Growing the vector of blocks moves the owning pointers and not
// the bytes, so views returned earlier stay valid.
std::string_view ListedTasks::store(std::string_view packed) {
  if (packed.size() > m_block_room) {
    const std::size_t size = std::max(k_block_size, packed.size());
    m_blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
    m_block_end = m_blocks.back().get();
    m_block_room = size;
    // Filled from start to end soon: present in one call rather than a
    // fault per page.
    platform::make_present(m_block_end, size);
  }
  char* const start = m_block_end;
  std::memcpy(start, packed.data(), packed.size());
  m_block_end += packed.size();
  m_block_room -= packed.size();
  return {start, packed.size()};
}

// A text that does not parse leaves the instant at zero with `parses` unset, so the zeros must not
// be taken for a time. The layout number comes from this list's own table, which is why every time
// is read through the same member.
ListedTasks::HeldTime ListedTasks::read_time(std::string_view text) {
  const view::OrderTime time = m_layouts.read(text);
  HeldTime held;
  held.layout = time.layout;
  held.leading_digits = time.leading_digits;
  held.all_digits_leading = time.all_digits_leading ? 1 : 0;
  if (time.parses) {
    held.parses = 1;
    held.seconds = time.instant.seconds;
    // The mask fits the value to its 31-bit field.
    held.nanoseconds = time.instant.nanoseconds & 0x7fffffffU;
  }
  return held;
}

void ListedTasks::add(const records::Task& task) {
  m_scratch.clear();
  records::pack_task(task, m_shared, m_scratch);
  const std::string_view packed = store(m_scratch);
  // The entry must point at the stored copy, since the scratch buffer is overwritten by the next
  // task.
  Entry entry;
  entry.packed = packed.data();
  entry.size = static_cast<std::uint32_t>(packed.size());
  entry.closed = task.is_completed || task.canceled_at.has_value();
  entry.needs_shared_keys = sharing::needs_shared_keys(task);
  entry.id_prefix = view::order_prefix(task.id);
  if (task.due_at) {
    entry.has_due = true;
    entry.due = read_time(*task.due_at);
  }
  entry.created = read_time(task.created_at);
  m_entries.push_back(entry);
}

std::string_view ListedTasks::id_of(const Entry& entry) {
  return records::packed_leading_texts({entry.packed, entry.size}).id;
}

// Without texts, the text and id views are left empty and the packed bytes are not touched; such a
// key suits only the comparison of held numbers.
view::TaskOrderKey ListedTasks::order_key(const Entry& entry, bool with_texts) {
  const records::PackedLeadingTexts texts =
      with_texts ? records::packed_leading_texts({entry.packed, entry.size}) : records::PackedLeadingTexts{};
  const auto time = [](const HeldTime& held, std::string_view text) {
    return view::OrderTime{.text = text,
                           .instant = {held.seconds, held.nanoseconds},
                           .parses = held.parses != 0,
                           .all_digits_leading = held.all_digits_leading != 0,
                           .layout = held.layout,
                           .leading_digits = held.leading_digits};
  };
  return view::TaskOrderKey{.closed = entry.closed,
                            .has_due = entry.has_due,
                            .due = entry.has_due ? time(entry.due, texts.due_at.value_or("")) : view::OrderTime{},
                            .created = time(entry.created, texts.created_at),
                            .id = texts.id,
                            .id_prefix = entry.id_prefix};
}

// As endpoints::keep_first_copies does for records: ids that only rise (the
// service pages by id) cannot repeat, and need no table.
void ListedTasks::keep_first_copies() {
  // Equal neighbours count as not rising too. Ids a, b, c pass with one scan; a, b, a fails at the
  // last pair, goes through the table and loses its second a.
  const auto not_rising = [](const Entry& a, const Entry& b) { return !(id_of(a) < id_of(b)); };
  if (std::adjacent_find(m_entries.begin(), m_entries.end(), not_rising) == m_entries.end()) return;
  std::unordered_set<std::string_view> seen;
  seen.reserve(m_entries.size());
  // The set holds views into the blocks, which stay valid while entries are shifted and erased.
  std::erase_if(m_entries, [&](const Entry& entry) { return !seen.insert(id_of(entry)).second; });
}

void ListedTasks::put_in_listing_order() {
  // Must come before the sort: "first" means first to arrive, and sorting loses that order.
  keep_first_copies();
  endpoints::sort_stably_in_place(m_entries, [](const Entry& a, const Entry& b) {
    // An empty answer means the held numbers cannot settle the pair, and the full keys with their
    // texts are then compared.
    if (const auto held = view::compare_order_keys_held(order_key(a, false), order_key(b, false))) return *held < 0;
    return view::compare_order_keys(order_key(a, true), order_key(b, true)) < 0;
  });
}

void ListedTasks::unpack(std::size_t index, records::Task& task) const {
  const Entry& entry = m_entries[index];
  records::unpack_task({entry.packed, entry.size}, m_shared, task);
}

std::vector<records::Task> ListedTasks::records_needing_shared_keys() const {
  std::vector<records::Task> records;
  for (std::size_t i = 0; i < size(); ++i) {
    if (m_entries[i].needs_shared_keys) unpack(i, records.emplace_back());
  }
  return records;
}

void ListedTasks::retain_open() {
  // Just the entries go; the packed bytes of closed tasks stay in their blocks until the list is
  // destroyed.
  std::erase_if(m_entries, [](const Entry& entry) { return entry.closed; });
}

Result<ListedTasks> fetch_listed_tasks(api::TokenSession& tokens) {
  ListedTasks listed;
  endpoints::TaskPaging paging;
  std::optional<std::string> cursor;
  for (;;) {
    TRY_ASSIGN(auto page, api::send_with_refresh<api::get_page>(tokens, endpoints::task_page_path(cursor), {},
                                                                 endpoints::task_page_decoder()));
    TRY(paging.check_contract(page.pagination_contract));
    // The first request carries no cursor, and each later one carries what the page before it
    // gave. The page's tasks are added before the end is tested, so the last page is kept as well.
    TRY_ASSIGN(cursor, paging.next(page.next_cursor, page.items.size()));
    for (const records::Task& task : page.items) listed.add(task);
    if (!cursor) break;
  }
  // Done once after the last page, because a repeated id may lie on a different page from its
  // first copy.
  listed.put_in_listing_order();
  return listed;
}

}  // namespace korvella::core::tasks
