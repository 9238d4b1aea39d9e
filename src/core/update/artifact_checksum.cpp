/*
 * Compares the SHA-256 of a downloaded archive with the manifest's checksum, whose text is
 * normalised and validated before anything is hashed. A malformed checksum gives a config error, a
 * differing one a refusal.
 */
#include "core/update/artifact_checksum.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "base/text.hpp"
#include "crypto/sha256.hpp"

namespace korvella::core::update {
namespace {

constexpr std::size_t k_sha256_hex_digits = 64;

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

Result<void> verify_artifact_sha256(ByteView archive, std::string_view manifest_sha256) {
  std::string expected(trim_white_space(manifest_sha256));
  // is_lower_hex takes lower case only, so "AB12" must become "ab12" first.
  for (char& c : expected)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // The length test also catches an empty string, for which all_of is true.
  if (expected.size() != k_sha256_hex_digits || !std::all_of(expected.begin(), expected.end(), is_lower_hex))
    return std::unexpected(CliError::config("manifest contains an invalid SHA256 checksum"));
  const std::string actual = crypto::sha256_hex(archive);
  if (actual != expected)
    return std::unexpected(CliError::refused(
        fmt::format("download checksum mismatch for Korvella artifact: expected {}, got {}; installed "
                    "binaries were not touched",
                    expected, actual)));
  return {};
}

}  // namespace korvella::core::update
