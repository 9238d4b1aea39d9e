#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "platform/own_folder.hpp"
#include "session/session.hpp"

// The files in which this machine keeps what it decided to trust: the keys it
// pinned for peers, the key epochs it saw and made, and the notes of work it
// still owes. They live in the configuration folder, which this module alone
// opens. Each file is one row of `k_trust_files`; a new note file is a new row
// with a reader and a writer of its own text, and goes through the same
// checks, lock and replacement as the others.
//
// Every file is read strictly: what does not read stops the command (a Config
// error, exit 6) naming the file and the line, and is never skipped or written
// over. Every change takes the folder's exclusive lock and reads the file
// again, and replaces it whole; or finds by its stamp that it is still the
// file read, and adds its lines at the end. pending_advances.cpp, pending_removals.cpp,
// pending_seals.cpp and org_key_advances.cpp are notes read as JSON documents by the record rules.
namespace korvella::core::trust {

struct TrustFile {
  std::string_view name;   // in the configuration folder
  std::string_view holds;  // what it holds, for messages: "pinned peer keys"
};

inline constexpr TrustFile k_peer_keys_file{"pinned-peer-keys", "pinned peer keys"};
inline constexpr TrustFile k_key_epochs_file{"advanced-key-epochs", "key epochs"};
inline constexpr TrustFile k_pending_advances_file{"pending-key-advances.json", "pending key advances"};
inline constexpr TrustFile k_pending_removals_file{"pending-org-removals.json", "pending member removals"};
inline constexpr TrustFile k_pending_seals_file{"pending-invite-seals.json", "pending invite seals"};
inline constexpr TrustFile k_own_keys_file{"own-sharing-keys", "sharing keys of your own accounts"};
inline constexpr TrustFile k_pending_keys_file{"pending-share-keys.json", "keys made for a first share"};
inline constexpr TrustFile k_org_advances_file{"org-key-advances.json",
                                               "advances of organization project keys"};

inline constexpr TrustFile k_trust_files[] = {
    k_peer_keys_file,     k_key_epochs_file, k_pending_advances_file, k_pending_removals_file,
    k_pending_seals_file, k_own_keys_file,   k_pending_keys_file,     k_org_advances_file};

// Whether this machine keeps trust at all: a configuration folder is named.
bool keeps_trust(const session::Session& session);

// Where a file is (or would be) kept: the configuration folder, when one can
// be named, and the file's path in it.
std::optional<std::filesystem::path> trust_file_path(const session::Session& session, const TrustFile& file);

// The refusal of a command that would add trust without a folder to keep it
// in: `what` says what it would keep ("the keys it seals to").
CliError no_trust_folder(std::string_view what);

// That refusal when the session names no folder.
[[nodiscard]] Result<void> require_trust_folder(const session::Session& session, std::string_view what);

// A line (1-based) of the file that does not read: exit 6, naming both.
CliError damaged_trust_line(const std::filesystem::path& path, std::size_t line, std::string_view why);
// The same for a file read as one document (JSON), whose error says where.
CliError damaged_trust_file(const std::filesystem::path& path, std::string_view why);

// The file's text; none when there is no folder or no such file. The folder
// must be the user's (made owner-only when others could write it) and the file
// a regular file of the user's that only the user can write.
[[nodiscard]] Result<std::optional<std::string>> read_trust_file(const session::Session& session,
                                                                 const TrustFile& file);
// The same in `folder`, which is not made when it is missing.
[[nodiscard]] Result<std::optional<std::string>> read_trust_file_in(const std::filesystem::path& folder,
                                                                    const TrustFile& file);

// The same text with the stamp of the version read (platform::StampedText):
// for a file of many lines, which a change adds to while it is that version.
[[nodiscard]] Result<std::optional<platform::StampedText>> read_trust_file_stamped(
    const session::Session& session, const TrustFile& file);

// One change of a file: given its text (none when absent), the new text, or
// none to remove the file. Returning the text unchanged writes nothing.
using TrustFileChange = std::function<Result<std::optional<std::string>>(const std::optional<std::string>&)>;

// Changes the files together under the folder's exclusive lock, each read
// again first and replaced whole. Without a folder: `no_trust_folder(what)`.
// `rewrite` replaces the file even when its text stays the same: a command
// finds out so, before it sends anything, whether it will be able to note
// what it is about to make.
//
// `extension` adds lines at the end of a file the command read, when it is
// still the file read (its stamp unchanged): the file is then neither read
// again nor changed by `change`, and nothing of it is written but the lines.
struct TrustFileExtension {
  platform::FileStamp read_as;
  std::string lines;
};
struct TrustFileUpdate {
  const TrustFile* file;
  TrustFileChange change;
  bool rewrite = false;
  std::optional<TrustFileExtension> extension = std::nullopt;
};
[[nodiscard]] Result<void> update_trust_files(const session::Session& session, std::string_view what,
                                              std::span<const TrustFileUpdate> updates);
// The same in `folder`, for a command that opens no session (`auth logout
// --purge`).
[[nodiscard]] Result<void> update_trust_files_in(const std::filesystem::path& folder,
                                                 std::span<const TrustFileUpdate> updates);

// A change the system did not let be written (the folder could not be made
// or locked, a file not replaced: a read-only folder, a full disk): where,
// the system's reason, and the error of a command that must keep it.
struct UnwrittenTrustFile {
  std::filesystem::path path;
  std::string reason;
  CliError error;
};

// The same, with a change that could not be written answered rather than
// failed, for the caller to weigh. Whatever else fails (a file that does not
// read, one that is not the user's, a change refused) is still an error.
[[nodiscard]] Result<std::optional<UnwrittenTrustFile>> try_update_trust_files(
    const session::Session& session, std::string_view what, std::span<const TrustFileUpdate> updates);

}  // namespace korvella::core::trust
