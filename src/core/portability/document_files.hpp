#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <iosfwd>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "core/portability/document_text.hpp"
#include "platform/directory.hpp"
#include "platform/file_writing.hpp"

// Export and backup files on disk. They hold a whole account, in plaintext or
// as ciphertext, so they are created owner-only; a path the user names is
// replaced through a temporary file beside it, synced, then renamed into
// place: a failed write (a full disk) leaves the file that was there whole.
// A link at the path is written through (platform::replace_file).
namespace korvella::core::portability {

// Writes the document as pretty JSON (two-space indent, keys sorted, no line
// break at the end), serialized straight into the file rather than into a
// second copy in memory. Answers the bytes written; Config "could not write
// {path}: {reason}" when the file cannot be written, Json when a text of the
// document is not UTF-8.
[[nodiscard]] Result<std::uint64_t> write_document_file(const std::filesystem::path& path,
                                                        const nlohmann::json& document);

// Why a document did not reach its file, for a caller that words each stage
// itself.
struct DocumentWriteFailure {
  enum class Stage { serialize, write };
  Stage stage;
  // serialize: the JSON writer's text; write: the system's text alone.
  std::string reason;
  // The same failure as write_document_file reports it.
  CliError error;
};

// write_document_file with the stage of a failure kept apart, and the rule
// for a link at the path chosen by the caller.
[[nodiscard]] std::expected<std::uint64_t, DocumentWriteFailure> write_document(
    const std::filesystem::path& path, const nlohmann::json& document, platform::LinkRule links);

// write_document for a path another program named: only as a new file
// (platform::create_file_streamed), `name` in a folder already opened and
// judged. Anything at the name already (a file, a link, a FIFO, a device)
// fails the write and is left as it is.
[[nodiscard]] std::expected<std::uint64_t, DocumentWriteFailure> create_document(
    const platform::Directory& folder, std::string_view name, const nlohmann::json& document);

// The same document on an open stream (standard output), followed by a line break.
[[nodiscard]] Result<void> print_document(std::ostream& out, const nlohmann::json& document);

// The four for a document held as its text: the same bytes; one whose
// rendering failed is never written (the Json error, stage serialize).
[[nodiscard]] Result<std::uint64_t> write_document_file(const std::filesystem::path& path,
                                                        const DocumentText& document);
[[nodiscard]] std::expected<std::uint64_t, DocumentWriteFailure> write_document(
    const std::filesystem::path& path, const DocumentText& document, platform::LinkRule links);
[[nodiscard]] std::expected<std::uint64_t, DocumentWriteFailure> create_document(
    const platform::Directory& folder, std::string_view name, const DocumentText& document);
[[nodiscard]] Result<void> print_document(std::ostream& out, const DocumentText& document);

// The file's JSON document: Config "could not read {path}: {reason}" when the
// file cannot be read or is not UTF-8, the reader's Json error when the text
// is not one JSON value.
[[nodiscard]] Result<nlohmann::json> read_document_file(const std::filesystem::path& path);

}  // namespace korvella::core::portability
