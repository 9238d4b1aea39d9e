#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system_error.hpp"

// A folder of this user's own whose small files say what this machine decided
// to trust. Another local user who could put a file there, or write into one,
// could make those decisions instead, so the folder must belong to the user,
// and every file read from it must be a regular file of the user's that nobody
// else can write. Nobody else may be able to replace the folder either (see
// folder_parents.hpp). The folder is opened once and every file is named
// relative to the open folder: a link swapped in for the folder later changes
// nothing.
namespace korvella::platform {

// Why a folder or a file in it is not taken as the user's own.
enum class OwnershipFault {
  foreign_owner,       // it belongs to another user
  writable_by_others,  // its group or others may write it
  not_regular,         // a link, a directory, a FIFO, a device
  shared_sticky,       // a sticky folder others can write, such as /tmp: not ours to make owner-only
  unsafe_parent,       // a directory on the way to it that another user could change
};

struct FolderError {
  std::optional<OwnershipFault> fault;  // none: a system call failed
  SystemError error;                    // for unsafe_parent, the reason is why the parent is unsafe
  std::filesystem::path parent = {};    // unsafe_parent: that directory, links resolved
};

template <class T>
using FolderResult = std::expected<T, FolderError>;

// What tells one version of a file of the folder from another: the file it is
// (a replace makes a new one), its size and when it last changed.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t changed_ns = 0;
  std::int64_t status_changed_ns = 0;

  bool operator==(const FileStamp&) const = default;
};

// A file of the folder as read once, with the stamp of the version read: a
// file of many lines is read whole by every command, and added to only while
// it is still that version.
struct StampedText {
  std::string text;
  FileStamp stamp;
};

// Held while a file of the folder is read, changed and replaced: the other
// programs that change its files wait for it. Released when it ends.
class FolderLock {
 public:
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&&) = delete;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

 private:
  friend class OwnFolder;
  explicit FolderLock(int fd) : m_fd(fd) {}
  int m_fd = -1;
};

class OwnFolder {
 public:
  // The folder at `path` (a link to it is followed once, here); none when it
  // does not exist. A folder of another user is refused, and so is a sticky
  // one that its group or others may write: such a folder is shared on
  // purpose, and making it owner-only would shut its other users out. Any
  // other folder that its group or others may write is made owner-only first,
  // as nobody but its owner should change what it holds. A folder under a
  // directory another user could change is refused, whether it exists or not.
  static FolderResult<std::optional<OwnFolder>> open(const std::filesystem::path& path);
  // The same, making the folder (and missing parents) owner-only when absent.
  static FolderResult<OwnFolder> open_or_create(const std::filesystem::path& path);

  OwnFolder(OwnFolder&& other) noexcept;
  OwnFolder& operator=(OwnFolder&& other) noexcept;
  OwnFolder(const OwnFolder&) = delete;
  OwnFolder& operator=(const OwnFolder&) = delete;
  ~OwnFolder();

  const std::filesystem::path& path() const { return m_path; }

  // The whole text of the file `name`; none when it does not exist. The file
  // must be a regular file of this user that nobody else can write; a link is
  // not followed.
  [[nodiscard]] FolderResult<std::optional<std::string>> read(std::string_view name) const;
  // The same file with the stamp of the version read. The text is read into
  // memory, never mapped: another program of the user's may cut the file
  // short in place, and a mapped page past its new end ends the reader with a
  // signal. A text that does not match its stamp (the file changed while it
  // was read) is read again, and one that keeps changing is an error.
  [[nodiscard]] FolderResult<std::optional<StampedText>> read_stamped(std::string_view name) const;
  // The stamp of the file `name` as it is now, without following a link;
  // none when it does not exist.
  [[nodiscard]] FolderResult<std::optional<FileStamp>> stamp(std::string_view name) const;
  // Replaces the file `name` whole: the text goes to a new owner-only file
  // beside it, synced, then renamed over it, so a reader sees the old text or
  // the new, never part of one.
  [[nodiscard]] FolderResult<void> replace(std::string_view name, std::string_view text) const;
  // Adds `lines` (whole lines) at the end of the file `name`, synced, when it
  // is still the file stamped `read_as`: a file of many lines is neither read
  // again nor copied for a few more. A reader meanwhile sees the old text,
  // or the old text and an unfinished last line, which it passes over. False,
  // with nothing changed, when the file is another by now. The caller holds
  // the folder's lock, so no other writer of the folder's files adds at once.
  [[nodiscard]] FolderResult<bool> extend(std::string_view name, const FileStamp& read_as,
                                          std::string_view lines) const;
  // Removes the file `name`; nothing when it is already gone.
  [[nodiscard]] FolderResult<void> remove(std::string_view name) const;
  // Waits for the folder's exclusive lock. One process takes it once at a time.
  [[nodiscard]] FolderResult<FolderLock> lock() const;

 private:
  struct OpenFile {
    int fd = -1;  // the caller's to close
    std::int64_t size = 0;
    FileStamp stamp;
  };
  OwnFolder(int fd, std::filesystem::path path) : m_fd(fd), m_path(std::move(path)) {}
  FolderResult<std::optional<OpenFile>> open_own_file(std::string_view name) const;
  static FolderResult<std::string> read_open(int fd, std::string_view name, std::size_t size);
  // A new owner-only file beside `name`, written by `write` (false: it could
  // not), synced, then renamed over it.
  FolderResult<void> replace_with(std::string_view name, const std::function<bool(int)>& write) const;
  int m_fd = -1;
  std::filesystem::path m_path;
};

}  // namespace korvella::platform
