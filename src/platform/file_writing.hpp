#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "base/secret.hpp"
#include "platform/system_error.hpp"

// Writing plaintext (decrypted attachments, exports, backups) to files. Every
// file made here is owner-only (0600) and fully written and synced before it
// counts as written.
namespace korvella::platform {

class Directory;

// A file that must not exist yet, for a name this program chose or took from
// content it received: an existing file or link at `path` is never replaced and
// a link is never followed (the write fails with already_exists instead, also
// for a FIFO or a device, which is not opened). A failed write removes what it
// created.
[[nodiscard]] SysResult<void> write_new_file(const std::filesystem::path& path, ByteView bytes);
// The same for a name in a folder held open: the file lands in that folder
// whatever its path leads to by now.
[[nodiscard]] SysResult<void> write_new_file(const Directory& folder, std::string_view name, ByteView bytes);

// Whether a link at a named path is followed.
enum class LinkRule {
  // A link is written through, as other command-line tools write through
  // one: what it names is written and the link stays as it was. Each link on
  // the way must belong to this user or to root, and one that leads nowhere
  // fails the write ("{path}: a link to {target}, which does not exist")
  // rather than choose where a new file is made.
  follow,
  // A link is replaced itself, never written through: for a path that
  // arrives from another program, whose link could lead the bytes into this
  // process's own output, and for a file the program keeps in its own
  // folder. A FIFO or character device named directly is still written into.
  never_follow,
};

// A path the user named: the bytes go to a temporary file beside the file it
// names, which then takes that file's place with one rename, so a failed
// write leaves an existing file whole and a reader never sees half a file.
// Through a link, the file it names is replaced beside itself, in its own
// folder. Where a rename cannot reach a regular file (its folder takes no new
// file from this user, it is a mount point), named directly or through links,
// it is written in place, keeping its mode, only when it is this user's and
// nobody else may read or write it. Another user's (root's included) fails
// the write ("{path}: [a link to {target}, ]a file of uid N that is not yours
// and can only be written in place; ..."), and so does one of this user's
// that group or others may read or write ("... a file of yours with mode
// 0644 ...", naming `chmod 600`): a change of mode would not close what
// another user opened while it let them. Either is left as it was.
// An existing FIFO or character device (a terminal, /dev/null) cannot be
// replaced and is written into instead, and a link into this process's own
// descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N) writes into the file
// open there, from where the descriptor stands.
// A FIFO, socket or device must belong to this user or to root: another
// user's fails the write ("{path}: a FIFO of uid N, neither yours nor
// root's"), checked on the path and again on the opened descriptor; a link
// swapped in between the look and the write fails it too. Missing parent
// directories are not made.
[[nodiscard]] SysResult<void> replace_file(const std::filesystem::path& path, ByteView bytes,
                                           LinkRule links = LinkRule::follow);

// Takes the bytes of a file being written, piece by piece; false once a write
// has failed, after which nothing more is written.
using ByteSink = std::function<bool(ByteView)>;
// Makes the bytes into the sink; false when it could not (a failure of its own).
using ByteProducer = std::function<bool(const ByteSink&)>;

// replace_file for bytes made while they are written (a large document need
// not be held whole beside the data it comes from). The file takes the path's
// place only when `produce` returns true and every write and the sync
// succeeded. Answers what `produce` returned; a failed write is the error.
// Where the rename fails after the bytes were made (a mount point), `produce`
// is called once more to write them in place.
[[nodiscard]] SysResult<bool> replace_file_streamed(const std::filesystem::path& path,
                                                    const ByteProducer& produce,
                                                    LinkRule links = LinkRule::follow);

// A path that another program named, for a file that must not exist yet: the
// bytes go to a temporary file beside it, which is linked into place only when
// whole, and linking never replaces. Anything at the path (a file, a link, a
// FIFO, a device, a socket) fails the write with "{path} already exists"
// without being opened, so nothing is replaced or written through and nothing
// blocks. Answers what `produce` returned; a failed write is the error.
[[nodiscard]] SysResult<bool> create_file_streamed(const std::filesystem::path& path,
                                                   const ByteProducer& produce);
// The same for a name in a folder held open; the temporary file is made there too.
[[nodiscard]] SysResult<bool> create_file_streamed(const Directory& folder, std::string_view name,
                                                   const ByteProducer& produce);

// The error of a write refused because its path is taken: "{path} already
// exists", with the reason "it already exists".
SystemError already_exists(const std::filesystem::path& path);
// Whether `error` is one of those.
bool is_already_exists(const SystemError& error);

}  // namespace korvella::platform
