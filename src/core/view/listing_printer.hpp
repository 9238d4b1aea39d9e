#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string_view>

#include "core/view/json_output.hpp"
#include "core/view/output_flags.hpp"
#include "core/view/output_streams.hpp"
#include "core/view/row_formatters.hpp"
#include "core/view/task_views.hpp"

namespace korvella::core::view {

inline constexpr std::uint8_t k_exit_incomplete = 7;

inline constexpr std::string_view k_quiet_note =
    "note: some items could not be fully read; the count still includes them.";
inline constexpr std::string_view k_newer_client_note =
    "one or more items need a newer Korvella client; run `korvella self-update`.";
inline constexpr std::string_view k_filter_note =
    "one or more tasks could not be evaluated against the content filter; results may be incomplete.";
inline constexpr std::string_view k_search_note =
    "one or more items could not be searched because encrypted content did not open locally.";

// Prints a listing on two streams the caller holds, item by item as the items
// come: pretty JSON (--json), the count (--quiet) or one row per item and a
// count line on `err`. Nothing is written before the first item, so a listing
// that fails before it has any item leaves no partial output.
// An item given by its parts instead of as a view: how its pretty JSON and
// its row line are written, and what its markers say.
struct ListedItem {
  JsonArrayWriter::ItemWriter write_json;
  std::function<std::string()> line;
  bool incomplete = false;
  bool needs_newer_client = false;
};

class ListingPrinter {
 public:
  ListingPrinter(OutputStreams streams, const OutputFlags& flags, std::string_view noun, RowFormatter row);
  void add(const nlohmann::json& item);
  void add(const ListedItem& item);
  // Ends the listing, writes its notes and flushes both streams. Returns 7 when
  // an item was not fully read (0 in count mode, which prints a note).
  std::uint8_t finish();

 private:
  OutputStreams m_streams;
  OutputFlags m_flags;
  std::string_view m_noun;
  RowFormatter m_row;
  JsonArrayWriter m_json;
  std::size_t m_count = 0;
  bool m_incomplete = false;
  bool m_needs_newer_client = false;
};

// A ListingPrinter on standard output and standard error, both held from the
// first item (or finish) to finish, so no other output interleaves with it.
class StandardListingPrinter {
 public:
  StandardListingPrinter(const OutputFlags& flags, std::string_view noun, RowFormatter row);
  void add(const nlohmann::json& item);
  void add(const ListedItem& item);
  std::uint8_t finish();

 private:
  void hold();
  std::optional<std::lock_guard<std::recursive_mutex>> m_out;
  std::optional<std::lock_guard<std::recursive_mutex>> m_err;
  ListingPrinter m_printer;
};

// The whole listing through a ListingPrinter.
std::uint8_t print_listing(OutputStreams streams, const OutputFlags& flags, std::string_view noun,
                           std::span<const nlohmann::json> items, const RowFormatter& row);

// print_listing on standard output and standard error, both held for the
// whole listing so no other output interleaves with it.
std::uint8_t print_list(const OutputFlags& flags, std::string_view noun,
                        std::span<const nlohmann::json> items, const RowFormatter& row);

// The task listing; `filter_incomplete` says the content filter could not be
// applied to every task, which is reported in every mode and gives 7.
std::uint8_t print_task_list(OutputStreams streams, const OutputFlags& flags,
                             std::span<const nlohmann::json> tasks, bool filter_incomplete);
std::uint8_t print_task_list(const OutputFlags& flags, std::span<const nlohmann::json> tasks,
                             bool filter_incomplete);
// The task listing printed as its views come: add each, then finish.
class TaskListPrinter {
 public:
  explicit TaskListPrinter(const OutputFlags& flags);
  void add(const nlohmann::json& task) { m_printer.add(task); }
  // A task straight from its record and what of it opened, printed as its
  // view would be, without building the view.
  void add(const records::Task& task, const OpenedTask& opened);
  std::uint8_t finish(bool filter_incomplete);

 private:
  StandardListingPrinter m_printer;
};

// What the markers of all the items a search examined say, gathered item by
// item so the items need not be kept.
struct SearchedItems {
  bool incomplete = false;
  bool needs_newer_client = false;
  void add(const nlohmann::json& item);
};

// The search listing of `matches`; `searched` sums up all items the search
// examined, so content that could not be searched is reported too.
std::uint8_t print_search_results(OutputStreams streams, const OutputFlags& flags,
                                  const SearchedItems& searched, std::span<const nlohmann::json> matches);
std::uint8_t print_search_results(const OutputFlags& flags, const SearchedItems& searched,
                                  std::span<const nlohmann::json> matches);
// The same, the examined items given whole.
std::uint8_t print_search_results(OutputStreams streams, const OutputFlags& flags,
                                  std::span<const nlohmann::json> searched,
                                  std::span<const nlohmann::json> matches);

}  // namespace korvella::core::view
