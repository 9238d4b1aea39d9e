/*
 * Words the advice that ends a refusal: which trust file lines decided it, what to compare first
 * and what follows once they are removed. These functions only format what they are given and
 * touch no file, so numbers, texts and paths must already be right when passed in. Ledger and pin
 * advice quotes the lines themselves, while pending key advice points to a note by its number.
 */
#include "core/trust/way_back.hpp"

#include <fmt/format.h>

#include <vector>

#include "core/trust/trust_files.hpp"

namespace korvella::core::trust {
namespace {

// Follows an "and" inside a longer sentence, hence the lower-case start and no final stop.
constexpr std::string_view k_first_sight =
    "the next command takes the service's key as on first sight. Nothing is removed by itself";

std::string one_line(const TrustFileLine& line, std::string_view holds) {
  // A line with number 0 has no position to cite, so its text alone has to identify it.
  if (line.number == 0)
    return fmt::format("{} holds {} in the line \"{}\", noted by this command", line.path.string(), holds,
                       line.text);
  return fmt::format("Line {} of {} holds {}: \"{}\"", line.number, line.path.string(), holds, line.text);
}

// "Lines 3 and 5 of {path} hold those pins: "..." and "..."": the lines of
// one file, in the order given, holding `one` or `several`.
std::string lines_of(std::span<const TrustFileLine> lines, std::string_view one = "that pin",
                     std::string_view several = "those pins") {
  // At least one line is needed, since front() on an empty span is undefined.
  if (lines.size() == 1) return one_line(lines.front(), one);
  std::vector<std::string> numbers;
  std::vector<std::string> texts;
  for (const auto& line : lines) {
    numbers.push_back(line.number == 0 ? std::string("one noted by this command")
                                       : std::to_string(line.number));
    texts.push_back(fmt::format("\"{}\"", line.text));
  }
  // The separator depends on the position: three parts come out as "3, 5 and 9", two as "3 and 5".
  const auto joined = [](const std::vector<std::string>& parts) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i)
      text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return text;
  };
  // Only the first line's path is printed, so lines from different files must not be mixed in one
  // call.
  return fmt::format("Lines {} of {} hold {}: {}", joined(numbers), lines.front().path.string(), several,
                     joined(texts));
}

}  // namespace

std::string ledger_way_back(const TrustFileLine& line, std::string_view resource, std::uint8_t epoch,
                            std::string_view fingerprint) {
  return fmt::format(
      "{}. First ask the owner whether {} was re-keyed, and compare {} with the fingerprint on the owner's "
      "own "
      "line for {} epoch {} in their {}: if theirs is another, or they have none, remove that line, and {}",
      one_line(line, "it"), resource, fingerprint, resource, epoch, k_key_epochs_file.name, k_first_sight);
}

std::string ledger_lines_way_back(std::span<const TrustFileLine> lines, std::string_view resource) {
  return fmt::format(
      "{}. First ask the owner whether {} was re-keyed, and compare the fingerprint on each of those lines "
      "with the one on the owner's own line for {} at its epoch in their {}: if theirs is another, or they "
      "have none, remove those lines, and {}",
      lines_of(lines, "it", "them"), resource, resource, k_key_epochs_file.name, k_first_sight);
}

std::string pending_key_way_back(const std::filesystem::path& pending_file, std::string_view resource,
                                 std::uint8_t epoch, std::size_t note) {
  // "This fingerprint" is not among the arguments: the refusal's own text has to give it before
  // this advice.
  return fmt::format(
      "If another device of yours shared {}, compare this fingerprint with the one on its line for {} epoch "
      "{} in that device's {}; once note {} is removed from {}, the next command takes the service's key as "
      "on first sight",
      resource, resource, epoch, k_key_epochs_file.name, note, pending_file.string());
}

std::string pin_way_back(std::span<const TrustFileLine> lines, std::string_view check_first) {
  // The same size test as in lines_of, so that "that line" or "those lines" agrees with the
  // sentence before it.
  return fmt::format("{}. First {}: if it is the one given, remove {}, and {}", lines_of(lines), check_first,
                     lines.size() == 1 ? "that line" : "those lines", k_first_sight);
}

}  // namespace korvella::core::trust
