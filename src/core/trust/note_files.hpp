#pragma once

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/cli_error.hpp"
#include "base/try.hpp"
#include "core/trust/trust_files.hpp"
#include "json/record.hpp"
#include "session/session.hpp"

// What the note files (work this machine still owes: pending advances,
// removals, seals) share. Each is one JSON document holding a list of notes,
// read by its record tables; the file goes with the last note. A note file
// gives its reader and writer, and these read it, or change it under the
// folder's lock, the same way for all of them.
namespace korvella::core::trust {

template <class Note>
struct NoteFile {
  const TrustFile* file;
  std::string_view what;  // what a change keeps, for the refusal without a folder
  // The notes of the file's text (none when absent); what does not read is
  // the damaged-file error naming the file.
  Result<std::vector<Note>> (*notes_of)(const session::Session&, const std::optional<std::string>&);
  // The text of the notes; none, so the file is removed, when there are none.
  std::optional<std::string> (*text_of)(const std::vector<Note>&);
};

// The document of a note file's text, or the damaged-file error naming it.
template <class Document>
Result<Document> read_note_document(const session::Session& session, const TrustFile& file,
                                    std::string_view text) {
  auto document = json::read_json_document<Document>(text);
  if (!document)
    return std::unexpected(
        damaged_trust_file(trust_file_path(session, file).value_or(file.name), document.error().text()));
  return std::move(*document);
}

template <class Note>
Result<std::vector<Note>> read_notes(const session::Session& session, const NoteFile<Note>& notes) {
  TRY_ASSIGN(const auto text, read_trust_file(session, *notes.file));
  return notes.notes_of(session, text);
}

// Changes the notes under the folder's lock, the file read again first.
// Without a folder: the refusal of a missing folder.
template <class Note>
Result<void> change_notes(const session::Session& session, const NoteFile<Note>& notes,
                          const std::type_identity_t<std::function<void(std::vector<Note>&)>>& change) {
  const TrustFileUpdate update{
      notes.file, [&](const std::optional<std::string>& text) -> Result<std::optional<std::string>> {
        TRY_ASSIGN(auto list, notes.notes_of(session, text));
        change(list);
        return notes.text_of(list);
      }};
  return update_trust_files(session, notes.what, std::span(&update, 1));
}

}  // namespace korvella::core::trust
