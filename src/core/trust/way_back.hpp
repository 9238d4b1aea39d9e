#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

// The way back from a refusal that a line of a trust file decides: which line
// it is, what to check before removing it, and what removing it does. A line
// noted wrongly (a key the service chose at first sight, an earlier build's
// note) refuses the honest answer from then on, and only the user can tell
// which it is, so nothing is removed by itself.
namespace korvella::core::trust {

// One line of a trust file: its number (1-based; 0 for a line this command
// noted, which is not read back) and what it holds.
struct TrustFileLine {
  std::filesystem::path path;
  std::uint32_t number = 0;
  std::string text;
};

// After a refusal that a key ledger line decides: that line; then to ask the
// owner whether `resource` was re-keyed and to compare `fingerprint`, the key
// the line holds at `epoch`, with the owner's own line.
std::string ledger_way_back(const TrustFileLine& line, std::string_view resource, std::uint8_t epoch,
                            std::string_view fingerprint);

// After a refusal that several ledger lines of one resource decide (keys at
// several epochs, or several keys an earlier build noted at one epoch): those
// lines, in the order given; then to ask the owner whether `resource` was
// re-keyed and to compare each line's fingerprint with the owner's own line.
std::string ledger_lines_way_back(std::span<const TrustFileLine> lines, std::string_view resource);

// After a refusal that note `note` of the pending keys file `pending_file`
// decides, a key a first share of `resource` made here at `epoch`: to compare
// the fingerprint given with the line of another device of the owner's that
// shared it; then what removing the note does.
std::string pending_key_way_back(const std::filesystem::path& pending_file, std::string_view resource,
                                 std::uint8_t epoch, std::size_t note);

// After a refusal that pins decide: those lines; then `check_first`, a clause
// that says whom to ask and which fingerprint to compare ("ask mark@... for
// the fingerprint ..."), before they are removed.
std::string pin_way_back(std::span<const TrustFileLine> lines, std::string_view check_first);

}  // namespace korvella::core::trust
