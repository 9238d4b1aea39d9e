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

// A path the user named: the bytes go to a temporary file beside it, which then
// takes the path's place with one rename, so a failed write leaves an existing
// file whole and a reader never sees half a file. A link at `path` is replaced
// itself, not followed. An existing FIFO or character device (a terminal,
// /dev/stdout, /dev/null) cannot be replaced and is written into instead.
// A FIFO, socket or device, and a final link that is followed, must belong to
// this user or to root: another user's fails the write ("{path}: a FIFO of
// uid N, neither yours nor root's"), checked on the path and again on the
// opened descriptor. Missing parent directories are not made.
[[nodiscard]] SysResult<void> replace_file(const std::filesystem::path& path, ByteView bytes);

// Whether a link at a named path may lead a write into the stream it names.
enum class LinkRule {
  // A link to a FIFO or character device (/dev/stdout) is written through;
  // a link to anything else is replaced itself. Either way a link that
  // belongs to another user than this one or root fails the write.
  follow_to_streams,
  // A link is always replaced itself, never written through: for a path that
  // arrives from another program, whose link could lead the bytes into this
  // process's own output. A FIFO or character device named directly is still
  // written into.
  never_follow,
};

// Takes the bytes of a file being written, piece by piece; false once a write
// has failed, after which nothing more is written.
using ByteSink = std::function<bool(ByteView)>;
// Makes the bytes into the sink; false when it could not (a failure of its own).
using ByteProducer = std::function<bool(const ByteSink&)>;

// replace_file for bytes made while they are written (a large document need
// not be held whole beside the data it comes from). The file takes the path's
// place only when `produce` returns true and every write and the sync
// succeeded. Answers what `produce` returned; a failed write is the error.
[[nodiscard]] SysResult<bool> replace_file_streamed(const std::filesystem::path& path,
                                                    const ByteProducer& produce,
                                                    LinkRule links = LinkRule::follow_to_streams);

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

}  // namespace korvella::platform
