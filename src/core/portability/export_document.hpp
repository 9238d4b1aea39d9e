#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "core/portability/document_text.hpp"
#include "session/session.hpp"

// The one document that carries a whole account out and back: nine keys,
// "format" "korvella-export", "mode" "ciphertext" or "plaintext", and the seven
// listings (tasks, projects, labels, habits, categories, calendars, and the
// calendar blocks under "calendar").
namespace korvella::core::portability {

inline constexpr std::string_view k_export_format = "korvella-export";

// The seven listing keys, in the order they are read and scanned.
inline constexpr std::string_view k_listing_keys[] = {"tasks",      "projects",  "labels",  "habits",
                                                      "categories", "calendars", "calendar"};

struct IntegrityCounts {
  std::uint64_t content_records = 0;
  std::uint64_t undecryptable = 0;  // views marked "__undecryptable"; newer-client marks do not count
};

// An export read whole and held as the text it is written as (DocumentText):
// every listing is read before anything is written, and a failed read
// leaves nothing to write.
struct ExportDocument {
  DocumentText text;
  IntegrityCounts counts;  // of the seven listings, as count_undecryptable counts them
};

// The records as the service stores them, sealed content unopened: useless
// without the account's keys. Tasks of every page (a single listing request
// would stop at the service's page size) and archived habits are read too, so
// nothing is left out of a backup without a word.
[[nodiscard]] Result<ExportDocument> build_ciphertext_export(session::Session& session);

// Every record opened on this device as its view; content that does not open
// is marked in its view, never an error. Tasks of every page, archived habits
// and calendars included, blocks of the window 2000-01-01 to 2100-01-01.
[[nodiscard]] Result<ExportDocument> build_plaintext_export(session::Session& session);

// Counts the elements of the seven listings of a plaintext document.
IntegrityCounts count_undecryptable(const nlohmann::json& document);

}  // namespace korvella::core::portability
