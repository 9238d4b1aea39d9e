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
  std::lock_guard<std::recursive_mutex> m_out;
  std::lock_guard<std::recursive_mutex> m_err;
};

std::uint8_t incomplete_code(std::span<const nlohmann::json> items) {
  return any_item_incomplete(items) ? k_exit_incomplete : 0;
}

std::uint8_t print_json_listing(OutputStreams streams, std::span<const nlohmann::json> items) {
  write_json_array_pretty(streams.out, items);
  if (any_item_needs_newer_client(items)) write_line(streams.err, k_newer_client_note);
  return incomplete_code(items);
}

std::uint8_t print_count(OutputStreams streams, std::span<const nlohmann::json> items) {
  write_line(streams.out, std::to_string(items.size()));
  if (any_item_incomplete(items)) write_line(streams.err, k_quiet_note);
  return 0;
}

std::uint8_t print_rows(OutputStreams streams, std::string_view noun, std::span<const nlohmann::json> items,
                        const RowFormatter& row) {
  for (const auto& item : items) write_line(streams.out, row(item));
  write_line(streams.err, fmt::format("{} {}", items.size(), noun));
  if (any_item_needs_newer_client(items)) write_line(streams.err, k_newer_client_note);
  return incomplete_code(items);
}

}  // namespace

std::uint8_t print_listing(OutputStreams streams, const OutputFlags& flags, std::string_view noun,
                           std::span<const nlohmann::json> items, const RowFormatter& row) {
  std::uint8_t code = 0;
  if (flags.json) {
    code = print_json_listing(streams, items);
  } else if (flags.quiet) {
    code = print_count(streams, items);
  } else {
    code = print_rows(streams, noun, items, row);
  }
  flush_stream(streams.out);
  flush_stream(streams.err);
  return code;
}

std::uint8_t print_list(const OutputFlags& flags, std::string_view noun,
                        std::span<const nlohmann::json> items, const RowFormatter& row) {
  const StandardStreamsHold hold;
  return print_listing(standard_streams(), flags, noun, items, row);
}

std::uint8_t print_task_list(OutputStreams streams, const OutputFlags& flags,
                             std::span<const nlohmann::json> tasks, bool filter_incomplete) {
  auto code = print_listing(streams, flags, "task(s)", tasks, task_line);
  if (filter_incomplete) {
    write_line(streams.err, k_filter_note);
    flush_stream(streams.err);
    code = k_exit_incomplete;
  }
  return code;
}

std::uint8_t print_task_list(const OutputFlags& flags, std::span<const nlohmann::json> tasks,
                             bool filter_incomplete) {
  const StandardStreamsHold hold;
  return print_task_list(standard_streams(), flags, tasks, filter_incomplete);
}

std::uint8_t print_search_results(OutputStreams streams, const OutputFlags& flags,
                                  std::span<const nlohmann::json> searched,
                                  std::span<const nlohmann::json> matches) {
  auto code = print_listing(streams, flags, "match(es)", matches, search_match_line);
  if (any_item_needs_newer_client(searched) && !any_item_needs_newer_client(matches))
    write_line(streams.err, k_newer_client_note);
  if (code == 0 && any_item_incomplete(searched)) {
    write_line(streams.err, k_search_note);
    code = k_exit_incomplete;
  }
  flush_stream(streams.err);
  return code;
}

std::uint8_t print_search_results(const OutputFlags& flags, std::span<const nlohmann::json> searched,
                                  std::span<const nlohmann::json> matches) {
  const StandardStreamsHold hold;
  return print_search_results(standard_streams(), flags, searched, matches);
}

}  // namespace korvella::core::view
