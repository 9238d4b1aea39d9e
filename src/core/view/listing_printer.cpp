/*
 * Prints listings item by item and turns the items' markers into notes and an exit code. Each add
 * counts the item, merges its two markers into lasting flags and writes it as the output flags
 * ask; finish then writes the count or ends the JSON, adds notes, flushes and returns the code.
 * Task and search listings write their own notes after that and may raise a code of 0 to 7.
 */
#include "core/view/listing_printer.hpp"

#include <fmt/format.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "core/view/item_markers.hpp"
#include "core/view/json_output.hpp"

namespace korvella::core::view {
namespace {

// Standard output, then standard error, released in the opposite order.
class StandardStreamsHold {
 public:
  StandardStreamsHold() : m_out(stdout_lock()), m_err(stderr_lock()) {}

 private:
  // Members are built in declaration order, whatever the constructor's list says, so m_out has to
  // stay first to keep the lock order.
  std::lock_guard<std::recursive_mutex> m_out;
  std::lock_guard<std::recursive_mutex> m_err;
};

std::uint8_t finish_task_list(OutputStreams streams, std::uint8_t code, bool filter_incomplete) {
  if (filter_incomplete) {
    // This overrides the listing's own code, so a quiet listing that gave 0 still ends with 7. The
    // listing flushed before this note, hence the second flush.
    write_line(streams.err, k_filter_note);
    flush_stream(streams.err);
    code = k_exit_incomplete;
  }
  return code;
}

}  // namespace

// The noun is kept as a view, so its text must outlive the printer. The row formatter serves only
// items given as JSON; a ListedItem brings its own line.
ListingPrinter::ListingPrinter(OutputStreams streams, const OutputFlags& flags, std::string_view noun,
                               RowFormatter row)
    : m_streams(streams), m_flags(flags), m_noun(noun), m_row(std::move(row)), m_json(streams.out) {}

void ListingPrinter::add(const nlohmann::json& item) {
  ++m_count;
  m_incomplete = m_incomplete || item_incomplete(item);
  m_needs_newer_client = m_needs_newer_client || item_needs_newer_client(item);
  if (m_flags.json) {
    m_json.add(item);
  } else if (!m_flags.quiet) {
    write_line(m_streams.out, m_row(item));
  }
}

void ListingPrinter::add(const ListedItem& item) {
  ++m_count;
  m_incomplete = m_incomplete || item.incomplete;
  m_needs_newer_client = m_needs_newer_client || item.needs_newer_client;
  if (m_flags.json) {
    m_json.add_written(item.write_json);
  } else if (!m_flags.quiet) {
    write_line(m_streams.out, item.line());
  }
}

// With three items, one of them incomplete, JSON and row mode return 7, while quiet mode prints 3,
// adds its note on the error stream and returns 0.
std::uint8_t ListingPrinter::finish() {
  std::uint8_t code = m_incomplete ? k_exit_incomplete : 0;
  if (m_flags.json) {
    m_json.finish();
    if (m_needs_newer_client) write_line(m_streams.err, k_newer_client_note);
  } else if (m_flags.quiet) {
    write_line(m_streams.out, std::to_string(m_count));
    if (m_incomplete) write_line(m_streams.err, k_quiet_note);
    code = 0;
  } else {
    write_line(m_streams.err, fmt::format("{} {}", m_count, m_noun));
    if (m_needs_newer_client) write_line(m_streams.err, k_newer_client_note);
  }
  flush_stream(m_streams.out);
  flush_stream(m_streams.err);
  return code;
}

StandardListingPrinter::StandardListingPrinter(const OutputFlags& flags, std::string_view noun,
                                               RowFormatter row)
    : m_printer(standard_streams(), flags, noun, std::move(row)) {}

// Taken at the first write rather than at construction: a caller builds the
// printer before reading what it will print, and other threads may write
// meanwhile.
void StandardListingPrinter::hold() {
  // m_out stands for both locks, which are set and cleared together. They belong to the thread
  // that printed first, so that thread must also call finish.
  if (m_out) return;
  m_out.emplace(stdout_lock());
  m_err.emplace(stderr_lock());
}

void StandardListingPrinter::add(const nlohmann::json& item) {
  hold();
  m_printer.add(item);
}

void StandardListingPrinter::add(const ListedItem& item) {
  hold();
  m_printer.add(item);
}

std::uint8_t StandardListingPrinter::finish() {
  // A listing without items has taken no lock yet.
  hold();
  const std::uint8_t code = m_printer.finish();
  m_err.reset();
  m_out.reset();
  return code;
}

std::uint8_t print_listing(OutputStreams streams, const OutputFlags& flags, std::string_view noun,
                           std::span<const nlohmann::json> items, const RowFormatter& row) {
  ListingPrinter printer(streams, flags, noun, row);
  for (const auto& item : items) printer.add(item);
  return printer.finish();
}

std::uint8_t print_list(const OutputFlags& flags, std::string_view noun,
                        std::span<const nlohmann::json> items, const RowFormatter& row) {
  const StandardStreamsHold hold;
  return print_listing(standard_streams(), flags, noun, items, row);
}

std::uint8_t print_task_list(OutputStreams streams, const OutputFlags& flags,
                             std::span<const nlohmann::json> tasks, bool filter_incomplete) {
  // The listing runs as an argument, so its rows and count line are out before the filter note.
  return finish_task_list(streams, print_listing(streams, flags, "task(s)", tasks, task_line),
                          filter_incomplete);
}

std::uint8_t print_task_list(const OutputFlags& flags, std::span<const nlohmann::json> tasks,
                             bool filter_incomplete) {
  const StandardStreamsHold hold;
  return print_task_list(standard_streams(), flags, tasks, filter_incomplete);
}

TaskListPrinter::TaskListPrinter(const OutputFlags& flags) : m_printer(flags, "task(s)", task_line) {}

void TaskListPrinter::add(const records::Task& task, const OpenedTask& opened) {
  // Both lambdas refer to the task and its opened parts without copying them, so they must not be
  // kept past this call.
  m_printer.add(ListedItem{
      .write_json = [&](std::string& out, int depth) { append_task_view_json(out, task, opened, depth); },
      .line = [&] { return format_task_line(task_line_parts(task, opened)); },
      .incomplete = status_incomplete(opened.status),
      .needs_newer_client = !opened.status.needs_newer_client().empty(),
  });
}

std::uint8_t TaskListPrinter::finish(bool filter_incomplete) {
  // m_printer.finish drops its own locks before the filter note is written; this second,
  // re-entrant hold keeps the streams until then.
  const StandardStreamsHold hold;
  return finish_task_list(standard_streams(), m_printer.finish(), filter_incomplete);
}

void SearchedItems::add(const nlohmann::json& item) {
  incomplete = incomplete || item_incomplete(item);
  needs_newer_client = needs_newer_client || item_needs_newer_client(item);
}

std::uint8_t print_search_results(OutputStreams streams, const OutputFlags& flags,
                                  const SearchedItems& searched, std::span<const nlohmann::json> matches) {
  auto code = print_listing(streams, flags, "match(es)", matches, search_match_line);
  // Outside quiet mode the listing already wrote this note if a match needs a newer client, so it
  // is added only when the need lies with items that did not match.
  if (searched.needs_newer_client && !any_item_needs_newer_client(matches))
    write_line(streams.err, k_newer_client_note);
  // A code of 7 means the matches already reported incomplete content, so no search note follows.
  // A quiet listing gives 0 even then, so there the note and the 7 come from this step.
  if (code == 0 && searched.incomplete) {
    write_line(streams.err, k_search_note);
    code = k_exit_incomplete;
  }
  flush_stream(streams.err);
  return code;
}

std::uint8_t print_search_results(const OutputFlags& flags, const SearchedItems& searched,
                                  std::span<const nlohmann::json> matches) {
  const StandardStreamsHold hold;
  return print_search_results(standard_streams(), flags, searched, matches);
}

std::uint8_t print_search_results(OutputStreams streams, const OutputFlags& flags,
                                  std::span<const nlohmann::json> searched,
                                  std::span<const nlohmann::json> matches) {
  SearchedItems summary;
  for (const auto& item : searched) summary.add(item);
  return print_search_results(streams, flags, summary, matches);
}

}  // namespace korvella::core::view
