#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "session/session.hpp"

// Re-creating the records of a plaintext export in this account, each sealed
// afresh under a new id through the operations the write commands use. Names,
// descriptions and plain settings travel; links between records do not, except
// that each task is filed under the project re-created for its old project.
// Record by record: one that is refused is listed and the run goes on.
namespace korvella::core::portability {

struct ImportReport {
  std::uint32_t imported = 0;
  std::vector<std::string> failures;  // "{label}: {error}", in order
};

// The document must be a plaintext export: Config error otherwise.
[[nodiscard]] Result<void> check_plaintext_export(const nlohmann::json& document);

// A sort order read from an export: a JSON integer within the 32-bit range;
// anything else (a fraction, a number beyond 32 bits) is no sort order at all,
// never a wrapped one.
std::optional<std::int32_t> import_sort_order(const nlohmann::json& element);

// With `dry_run` the records that would be created are counted and nothing is sent.
ImportReport import_plaintext_export(session::Session& session, ByteView dek, const nlohmann::json& document,
                                     bool dry_run);

}  // namespace korvella::core::portability
