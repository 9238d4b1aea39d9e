/*
 * Reads and changes the trust files of one configuration folder, and turns platform errors into
 * Config errors that name the path. A read never makes the folder and answers none when it is
 * missing; a change makes it if need be and holds its lock to the end. An update first works out
 * new texts in memory, then appends the extensions whose file is unchanged, and last replaces or
 * removes the files queued. The public functions differ in where the folder comes from and in
 * whether a file the system would not write is an error or an answer.
 */
#include "core/trust/trust_files.hpp"

#include <fmt/format.h>

#include <vector>

#include "base/try.hpp"
#include "platform/config_folder_refusals.hpp"
#include "platform/own_folder.hpp"

namespace korvella::core::trust {
namespace {

namespace fs = std::filesystem;
using platform::FolderError;
using platform::OwnershipFault;

// The view may point into `error`, so it must not outlive it.
std::string_view system_reason(const FolderError& error) {
  return error.error.reason.empty() ? std::string_view(error.error.message)
                                    : std::string_view(error.error.reason);
}

// The cases are tried in order: the platform's own refusal wins, then an error without a fault
// gives the system's reason, then a foreign owner. Any fault left after these is told as the
// folder not being a directory.
CliError folder_refused(const fs::path& dir, const FolderError& error) {
  if (auto refusal = platform::config_folder_refusal(dir, error))
    return CliError::config(std::move(*refusal));
  if (!error.fault)
    return CliError::config(
        fmt::format("could not open the configuration folder {}: {}", dir.string(), system_reason(error)));
  if (*error.fault == OwnershipFault::foreign_owner) {
    return CliError::config(
        fmt::format("the configuration folder {} belongs to another user: the keys pinned and the notes kept "
                    "there are not yours to trust; use a folder of your own (KORVELLA_CONFIG_DIR)",
                    dir.string()));
  }
  return CliError::config(fmt::format("the configuration folder {} is not a directory", dir.string()));
}

// `doing` is the verb, "read" or "write", and shows only when there is no fault: a fault lies in
// the file itself, whatever was being done to it.
CliError file_refused(const fs::path& path, const TrustFile& file, const FolderError& error,
                      std::string_view doing) {
  if (!error.fault)
    return CliError::config(fmt::format("could not {} {}: {}", doing, path.string(), system_reason(error)));
  switch (*error.fault) {
    case OwnershipFault::foreign_owner:
      return CliError::config(
          fmt::format("{} belongs to another user, so the {} in it are not yours; check its lines, remove "
                      "it, and run the command again",
                      path.string(), file.holds));
    case OwnershipFault::writable_by_others:
      return CliError::config(
          fmt::format("{} can be written by others than you, so the {} in it may not be yours; check its "
                      "lines, run `chmod go-w {}`, and run the command again",
                      path.string(), file.holds, path.string()));
    // These leave the switch for the last return, which words the error as a file that is not
    // regular.
    case OwnershipFault::not_regular:
    case OwnershipFault::shared_sticky:  // faults of a folder, not of a file in it
    case OwnershipFault::unsafe_parent:
      break;
  }
  return CliError::config(fmt::format("{} is not a regular file ({}); remove it and run the command again",
                                      path.string(), system_reason(error)));
}

// An empty optional means there is no such folder, which is no error; a failure to open one is.
Result<std::optional<platform::OwnFolder>> open_folder(const fs::path& dir) {
  auto folder = platform::OwnFolder::open(dir);
  if (!folder) return std::unexpected(folder_refused(dir, folder.error()));
  return std::move(*folder);
}

// Serves both the plain reads, which take no lock, and the second read that `try_update_in` makes
// under the lock.
Result<std::optional<std::string>> read_in(const platform::OwnFolder& folder, const TrustFile& file) {
  auto text = folder.read(file.name);
  if (!text) return std::unexpected(file_refused(folder.path() / file.name, file, text.error(), "read"));
  return std::move(*text);
}

// Whether the file is still the one an extension was made for.
Result<bool> still_as_read(const platform::OwnFolder& folder, const TrustFileUpdate& update) {
  // An update without an extension answers false, which sends it through its `change` function.
  if (!update.extension) return false;
  auto stamp = folder.stamp(update.file->name);
  if (!stamp)
    return std::unexpected(
        file_refused(folder.path() / update.file->name, *update.file, stamp.error(), "read"));
  return *stamp == update.extension->read_as;
}

}  // namespace

// Only joins the path; whether the folder or the file exists is not looked at.
std::optional<fs::path> trust_file_path(const session::Session& session, const TrustFile& file) {
  if (!session.state_dir) return std::nullopt;
  return *session.state_dir / file.name;
}

CliError no_trust_folder(std::string_view what) {
  return CliError::config(fmt::format(
      "no configuration folder to keep {} in: korvella keeps the keys it pins and the key epochs it advances "
      "in KORVELLA_CONFIG_DIR, else $XDG_CONFIG_HOME/korvella/cli, else $HOME/.config/korvella/cli, and none "
      "of them is set; set one and run the command again",
      what));
}

bool keeps_trust(const session::Session& session) { return session.state_dir.has_value(); }

Result<void> require_trust_folder(const session::Session& session, std::string_view what) {
  if (!session.state_dir) return std::unexpected(no_trust_folder(what));
  return {};
}

CliError damaged_trust_line(const fs::path& path, std::size_t line, std::string_view why) {
  return CliError::config(
      fmt::format("{} line {} does not read ({}); it is neither skipped nor written over: repair or remove "
                  "that line and run the command again",
                  path.string(), line, why));
}

CliError damaged_trust_file(const fs::path& path, std::string_view why) {
  return CliError::config(
      fmt::format("{} does not read ({}); it is neither skipped nor written over: repair or remove it and "
                  "run the command again",
                  path.string(), why));
}

Result<std::optional<std::string>> read_trust_file(const session::Session& session, const TrustFile& file) {
  // With no folder named, a read answers as if the file were absent, while
  // `try_update_trust_files` refuses in the same case: nothing to read is fine, nowhere to keep a
  // change is not.
  if (!session.state_dir) return std::optional<std::string>();
  return read_trust_file_in(*session.state_dir, file);
}

Result<std::optional<std::string>> read_trust_file_in(const fs::path& dir, const TrustFile& file) {
  TRY_ASSIGN(const auto folder, open_folder(dir));
  if (!folder) return std::optional<std::string>();
  return read_in(*folder, file);
}

Result<std::optional<platform::StampedText>> read_trust_file_stamped(const session::Session& session,
                                                                     const TrustFile& file) {
  if (!session.state_dir) return std::optional<platform::StampedText>();
  TRY_ASSIGN(const auto folder, open_folder(*session.state_dir));
  if (!folder) return std::optional<platform::StampedText>();
  // Text and stamp come from one call, so that an extension made later is tied to the very version
  // its lines were decided on.
  auto text = folder->read_stamped(file.name);
  if (!text) return std::unexpected(file_refused(folder->path() / file.name, file, text.error(), "read"));
  return std::move(*text);
}

namespace {

// There are three outcomes: an empty optional when all is done, an `UnwrittenTrustFile` when the
// system would not let the folder or a file be written, and an error for a fault of ownership or
// kind, a file that does not read, or a `change` that fails.
Result<std::optional<UnwrittenTrustFile>> try_update_in(const fs::path& dir,
                                                        std::span<const TrustFileUpdate> updates) {
  using Unwritten = std::optional<UnwrittenTrustFile>;
  const auto unwritten = [](const fs::path& path, const FolderError& error,
                            CliError refused) -> Result<Unwritten> {
    // A folder or file that is not the user's is a question of trust, never one of room.
    if (error.fault) return std::unexpected(std::move(refused));
    // The reason is copied into a string because `system_reason` only gives a view, which could
    // dangle once `error` is gone.
    return Unwritten(UnwrittenTrustFile{path, std::string(system_reason(error)), std::move(refused)});
  };
  auto folder = platform::OwnFolder::open_or_create(dir);
  if (!folder) return unwritten(dir, folder.error(), folder_refused(dir, folder.error()));
  // `lock` must stay in scope until the function returns: the reads, appends and replacements
  // below all count on one unbroken hold.
  auto lock = folder->lock();
  if (!lock) return unwritten(dir, lock.error(), folder_refused(dir, lock.error()));
  // Every file is read and changed before the first is written: a change that
  // fails leaves all of them as they were.
  std::vector<std::pair<const TrustFileUpdate*, std::optional<std::string>>> written;
  // Extensions wait here until each of the other updates has been through `change`, so that a
  // failure there comes before any line is appended.
  std::vector<const TrustFileUpdate*> extended;
  const auto change = [&](const TrustFileUpdate& update) -> Result<void> {
    // This read is made under the lock, so `change` works on what another program may have written
    // since the command first read the file.
    TRY_ASSIGN(const auto before, read_in(*folder, *update.file));
    TRY_ASSIGN(auto after, update.change(before));
    // Equal text is queued only for `rewrite`, and then only if there is text. With no file
    // before, none after and `rewrite` set, nothing is queued; with a file before and none after,
    // the two differ and the removal is queued.
    if (after != before || (update.rewrite && after)) written.emplace_back(&update, std::move(after));
    return {};
  };
  for (const auto& update : updates) {
    TRY_ASSIGN(const bool as_read, still_as_read(*folder, update));
    if (as_read) {
      extended.push_back(&update);
    } else {
      TRY(change(update));
    }
  }
  for (const auto* update : extended) {
    const fs::path path = dir / update->file->name;
    // The stamp is handed over again, so the file is compared once more at the moment of
    // appending. A false answer sends the update through `change`, which queues its whole text for
    // the loop below.
    auto done = folder->extend(update->file->name, update->extension->read_as, update->extension->lines);
    if (!done) return unwritten(path, done.error(), file_refused(path, *update->file, done.error(), "write"));
    // Only a program that does not take the lock changes a file under it; it is then changed whole.
    if (!*done) TRY(change(*update));
  }
  // Files are written in the order they were queued, and the first failure ends the loop,
  // answering with that file's path.
  for (const auto& [update, after] : written) {
    const fs::path path = dir / update->file->name;
    // No text stands for removal, not for an empty file.
    auto done = after ? folder->replace(update->file->name, *after) : folder->remove(update->file->name);
    if (!done) return unwritten(path, done.error(), file_refused(path, *update->file, done.error(), "write"));
  }
  return Unwritten();
}

// For callers that must have the change kept: an unwritten file becomes the error it carries, so
// both kinds of failure end the same way.
Result<void> written(Result<std::optional<UnwrittenTrustFile>> unwritten) {
  if (!unwritten) return std::unexpected(std::move(unwritten).error());
  if (*unwritten) return std::unexpected(std::move((*unwritten)->error));
  return {};
}

}  // namespace

Result<std::optional<UnwrittenTrustFile>> try_update_trust_files(const session::Session& session,
                                                                 std::string_view what,
                                                                 std::span<const TrustFileUpdate> updates) {
  // Having no folder named is an error even here, not an `UnwrittenTrustFile`: there is no path to
  // report.
  if (!session.state_dir) return std::unexpected(no_trust_folder(what));
  return try_update_in(*session.state_dir, updates);
}

Result<void> update_trust_files(const session::Session& session, std::string_view what,
                                std::span<const TrustFileUpdate> updates) {
  return written(try_update_trust_files(session, what, updates));
}

// Takes the folder as given, so `no_trust_folder` cannot arise; a missing folder is made here as
// well.
Result<void> update_trust_files_in(const fs::path& folder, std::span<const TrustFileUpdate> updates) {
  return written(try_update_in(folder, updates));
}

}  // namespace korvella::core::trust
