#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

#include "records/task.hpp"

// Task records packed into a few bytes each, for a listing that holds every
// task of an account until it is sorted and opened. A record in memory is
// about a kilobyte of mostly empty members and a handful of heap texts; packed
// it is its texts, a byte per number, and an index for each text the tasks of
// a listing repeat (their project's id and sealed name, their priority).
namespace korvella::records {

// Texts kept once for all the tasks packed with them.
class SharedTexts {
 public:
  SharedTexts() = default;
  SharedTexts(const SharedTexts&) = delete;
  SharedTexts& operator=(const SharedTexts&) = delete;
  SharedTexts(SharedTexts&&) = default;
  SharedTexts& operator=(SharedTexts&&) = default;

  std::uint32_t index_of(std::string_view text);
  const std::string& text(std::uint32_t index) const { return m_texts[index]; }

 private:
  std::deque<std::string> m_texts;  // a deque: the index's views stay valid as it grows
  std::unordered_map<std::string_view, std::uint32_t> m_index;
};

// Appends the packed task to `out`. The id, the due time and the creation
// time come first, each as a length byte run and the text, so a listing can
// read them from the packed bytes (packed_leading_texts) without unpacking.
void pack_task(const Task& task, SharedTexts& shared, std::string& out);

// Fills `task` (every member) from bytes pack_task wrote with the same texts;
// its strings keep their room, so unpacking many tasks into one record
// allocates little.
void unpack_task(std::string_view packed, const SharedTexts& shared, Task& task);

struct PackedLeadingTexts {
  std::string_view id;
  std::optional<std::string_view> due_at;
  std::string_view created_at;
};
PackedLeadingTexts packed_leading_texts(std::string_view packed);

}  // namespace korvella::records
