#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string_view>

#include "core/view/output_flags.hpp"
#include "core/view/output_streams.hpp"
#include "core/view/row_formatters.hpp"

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

// Prints a listing on two streams the caller holds: pretty JSON (--json), the
// count (--quiet) or one row per item and a count line on `err`. Returns 7
// when an item was not fully read (0 in count mode, which prints a note).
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

// The search listing of `matches`; `searched` are all items the search
// examined, so content that could not be searched is reported too.
std::uint8_t print_search_results(OutputStreams streams, const OutputFlags& flags,
                                  std::span<const nlohmann::json> searched,
                                  std::span<const nlohmann::json> matches);
std::uint8_t print_search_results(const OutputFlags& flags, std::span<const nlohmann::json> searched,
                                  std::span<const nlohmann::json> matches);

}  // namespace korvella::core::view
