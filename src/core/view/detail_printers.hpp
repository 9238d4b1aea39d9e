#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "core/view/output_flags.hpp"
#include "core/view/output_streams.hpp"

namespace korvella::core::view {

inline constexpr std::string_view k_single_newer_client_note =
    "this item needs a newer Korvella client; run `korvella self-update`.";
inline constexpr std::string_view k_public_share_not_found =
    "no public share for that token (unknown, revoked, expired, or over its view cap)";

// Printers of one record: pretty JSON under --json, else a few fixed lines on
// `out`; the newer-client note on `err`; 7 when the document was not fully read.
// Each has a form on the standard streams.
std::uint8_t print_account_profile(OutputStreams streams, const OutputFlags& flags,
                                   const nlohmann::json& profile);
std::uint8_t print_workflow_states(OutputStreams streams, const OutputFlags& flags,
                                   const nlohmann::json& workflow);
std::uint8_t print_planning_summary(OutputStreams streams, const OutputFlags& flags,
                                    const nlohmann::json& planning);
std::uint8_t print_task_detail(OutputStreams streams, const OutputFlags& flags, const nlohmann::json& task);
std::uint8_t print_public_share(OutputStreams streams, const OutputFlags& flags,
                                const nlohmann::json& answer);
std::uint8_t print_account_plan(OutputStreams streams, const OutputFlags& flags, const nlohmann::json& plan);

std::uint8_t print_account_profile(const OutputFlags& flags, const nlohmann::json& profile);
std::uint8_t print_workflow_states(const OutputFlags& flags, const nlohmann::json& workflow);
std::uint8_t print_planning_summary(const OutputFlags& flags, const nlohmann::json& planning);
std::uint8_t print_task_detail(const OutputFlags& flags, const nlohmann::json& task);
std::uint8_t print_public_share(const OutputFlags& flags, const nlohmann::json& answer);
std::uint8_t print_account_plan(const OutputFlags& flags, const nlohmann::json& plan);

// "{label}: {used} (unlimited)" or "{label}: {used} / {limit} ({remaining} left)".
std::string quota_line(std::string_view label, const nlohmann::json& quota);

}  // namespace korvella::core::view
