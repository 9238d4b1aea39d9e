#include "platform/own_folder.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <utility>

#include "platform/config_dir.hpp"
#include "platform/folder_parents.hpp"
#include "platform/memory_ahead.hpp"

namespace korvella::platform {
namespace {

constexpr mode_t k_written_by_others = S_IWGRP | S_IWOTH;

std::unexpected<FolderError> system_failure(std::string_view what, int error_number) {
  return std::unexpected(FolderError{std::nullopt, system_error(what, error_number)});
}

std::unexpected<FolderError> ownership_fault(OwnershipFault fault, std::string reason) {
  return std::unexpected(FolderError{fault, SystemError{reason, reason}});
}

// Closes a descriptor when it goes out of scope, unless it was let go.
class ClosingFd {
 public:
  explicit ClosingFd(int fd) : m_fd(fd) {}
  ~ClosingFd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  ClosingFd(const ClosingFd&) = delete;
  ClosingFd& operator=(const ClosingFd&) = delete;
  int get() const { return m_fd; }
  int release() { return std::exchange(m_fd, -1); }

 private:
  int m_fd;
};

// What a file or folder of the user's own must be; the first fault found.
std::optional<std::pair<OwnershipFault, std::string>> fault_of(const struct stat& st, bool folder) {
  if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
    return std::pair{OwnershipFault::not_regular,
                     std::string(folder ? "not a directory" : "not a regular file")};
  if (st.st_uid != ::geteuid())
    return std::pair{OwnershipFault::foreign_owner, std::string("belongs to another user")};
  if (folder && (st.st_mode & S_ISVTX) != 0 && (st.st_mode & k_written_by_others) != 0)
    return std::pair{OwnershipFault::shared_sticky, std::string("is sticky and others can write it")};
  if (!folder && (st.st_mode & k_written_by_others) != 0)
    return std::pair{OwnershipFault::writable_by_others,
                     std::string("can be written by others than its owner")};
  return std::nullopt;
}

bool write_whole(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t wrote = ::write(fd, text.data(), text.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

std::string temporary_name_for(std::string_view name) {
  static std::atomic<unsigned> counter{0};
  return fmt::format(".{}.{}.{}.tmp", name, ::getpid(), counter++);
}

std::int64_t nanoseconds(const struct timespec& at) {
  return static_cast<std::int64_t>(at.tv_sec) * 1'000'000'000 + at.tv_nsec;
}

FileStamp stamp_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::int64_t>(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

}  // namespace

FolderLock::FolderLock(FolderLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

FolderLock::~FolderLock() {
  if (m_fd >= 0) ::close(m_fd);  // the only descriptor of its own open: closing it releases the lock
}

FolderResult<std::optional<OwnFolder>> OwnFolder::open(const std::filesystem::path& path) {
  auto place = judge_folder_place(path);
  if (!place) return std::unexpected(FolderError{std::nullopt, std::move(place).error()});
  if (place->unsafe) {
    return std::unexpected(FolderError{OwnershipFault::unsafe_parent,
                                       SystemError{place->unsafe->why, place->unsafe->why},
                                       place->unsafe->parent});
  }
  // The real path, which nobody else can change: the folder opened is the
  // one judged.
  const std::filesystem::path& real = place->real_path ? *place->real_path : path;
  ClosingFd fd(::open(real.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<OwnFolder>();
    if (errno == ENOTDIR) return ownership_fault(OwnershipFault::not_regular, "not a directory");
    return system_failure("open " + path.string(), errno);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return system_failure("stat " + path.string(), errno);
  if (auto fault = fault_of(st, true)) return ownership_fault(fault->first, std::move(fault->second));
  if ((st.st_mode & k_written_by_others) != 0 && ::fchmod(fd.get(), S_IRWXU) != 0)
    return system_failure("chmod " + path.string(), errno);
  return std::optional<OwnFolder>(OwnFolder(fd.release(), path));
}

FolderResult<OwnFolder> OwnFolder::open_or_create(const std::filesystem::path& path) {
  // Judged before anything is made: nothing is created under a directory
  // another user could change.
  auto existing = open(path);
  if (!existing) return std::unexpected(std::move(existing).error());
  if (*existing) return std::move(**existing);
  if (auto made = create_private_directories(path); !made)
    return std::unexpected(FolderError{std::nullopt, std::move(made).error()});
  auto opened = open(path);
  if (!opened) return std::unexpected(std::move(opened).error());
  if (!*opened) return system_failure("open " + path.string(), ENOENT);
  return std::move(**opened);
}

OwnFolder::OwnFolder(OwnFolder&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)) {}

OwnFolder& OwnFolder::operator=(OwnFolder&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
    m_path = std::move(other.m_path);
  }
  return *this;
}

OwnFolder::~OwnFolder() {
  if (m_fd >= 0) ::close(m_fd);
}

FolderResult<std::optional<OwnFolder::OpenFile>> OwnFolder::open_own_file(std::string_view name) const {
  const std::string file(name);
  // O_NONBLOCK: a FIFO planted in a file's place would otherwise wait for a
  // writer forever; it is refused below as not a regular file.
  ClosingFd fd(::openat(m_fd, file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<OpenFile>();
    if (errno == ELOOP) return ownership_fault(OwnershipFault::not_regular, "a symbolic link");
    return system_failure("open " + file, errno);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return system_failure("stat " + file, errno);
  if (auto fault = fault_of(st, false)) return ownership_fault(fault->first, std::move(fault->second));
  return std::optional<OpenFile>(OpenFile{fd.release(), static_cast<std::int64_t>(st.st_size), stamp_of(st)});
}

FolderResult<std::optional<StampedText>> OwnFolder::read_stamped(std::string_view name) const {
  // A writer that adds at the end takes moments; one that keeps rewriting the
  // file in place is not waited out.
  constexpr int k_reads = 4;
  for (int read = 0; read < k_reads; ++read) {
    auto opened = open_own_file(name);
    if (!opened) return std::unexpected(std::move(opened).error());
    if (!*opened) return std::optional<StampedText>();
    ClosingFd fd((*opened)->fd);
    const FileStamp stamp = (*opened)->stamp;
    auto text = read_open(fd.get(), name, static_cast<std::size_t>((*opened)->size));
    if (!text) return std::unexpected(std::move(text).error());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return system_failure("stat " + std::string(name), errno);
    if (stamp_of(st) == stamp && text->size() == static_cast<std::size_t>(stamp.size))
      return std::optional(StampedText{std::move(*text), stamp});
  }
  const std::string reason =
      "it kept changing while it was read: another program writes it in place; run the command again once "
      "it is done";
  return std::unexpected(
      FolderError{std::nullopt, SystemError{"read " + std::string(name) + ": " + reason, reason}});
}

FolderResult<std::optional<FileStamp>> OwnFolder::stamp(std::string_view name) const {
  const std::string file(name);
  struct stat st {};
  if (::fstatat(m_fd, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::optional<FileStamp>();
    return system_failure("stat " + file, errno);
  }
  return std::optional(stamp_of(st));
}

FolderResult<std::string> OwnFolder::read_open(int fd, std::string_view name, std::size_t size) {
  int failure = 0;
  // Reads into [at, at + room) up to the file's end; what it read.
  const auto read_into = [&](char* at, std::size_t room) {
    std::size_t held = 0;
    while (held < room && failure == 0) {
      const ssize_t got = ::read(fd, at + held, room - held);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got < 0) failure = errno;
      if (got <= 0) break;
      held += static_cast<std::size_t>(got);
    }
    return held;
  };
  // Read straight into the text, sized as the file says and a byte more to
  // see its end, its pages made present at once rather than zeroed and taken
  // one by one: a ledger of megabytes is read by every command.
  std::string text;
  text.resize_and_overwrite(size + 1, [&](char* buffer, std::size_t room) {
    prefer_large_pages(buffer, room);
    make_present(buffer, room);
    return read_into(buffer, room);
  });
  // It grew while it was read: the reading goes on to its end.
  while (failure == 0 && text.size() == size + 1) {
    const std::size_t held = text.size();
    size = held * 2;
    text.resize_and_overwrite(size + 1, [&](char* buffer, std::size_t room) {
      return held + read_into(buffer + held, room - held);
    });
  }
  if (failure != 0) return system_failure("read " + std::string(name), failure);
  return text;
}

FolderResult<std::optional<std::string>> OwnFolder::read(std::string_view name) const {
  auto opened = open_own_file(name);
  if (!opened) return std::unexpected(std::move(opened).error());
  if (!*opened) return std::optional<std::string>();
  ClosingFd fd((*opened)->fd);
  auto text = read_open(fd.get(), name, static_cast<std::size_t>((*opened)->size));
  if (!text) return std::unexpected(std::move(text).error());
  return std::optional<std::string>(std::move(*text));
}

FolderResult<void> OwnFolder::replace(std::string_view name, std::string_view text) const {
  return replace_with(name, [&](int fd) { return write_whole(fd, text); });
}

FolderResult<bool> OwnFolder::extend(std::string_view name, const FileStamp& read_as,
                                     std::string_view lines) const {
  const std::string file(name);
  ClosingFd fd(::openat(m_fd, file.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return false;
    if (errno == ELOOP) return ownership_fault(OwnershipFault::not_regular, "a symbolic link");
    return system_failure("open " + file, errno);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return system_failure("stat " + file, errno);
  if (auto fault = fault_of(st, false)) return ownership_fault(fault->first, std::move(fault->second));
  if (stamp_of(st) != read_as) return false;
  // Nothing is ever cut off the end: another program may be reading the file
  // as it stands. A write the disk stopped part way leaves an unfinished last
  // line, which readers pass over and the next whole write drops.
  if (!write_whole(fd.get(), lines)) return system_failure("write " + file, errno);
  if (::fdatasync(fd.get()) != 0) return system_failure("sync " + file, errno);
  return true;
}

FolderResult<void> OwnFolder::replace_with(std::string_view name,
                                           const std::function<bool(int)>& write) const {
  const std::string file(name);
  const std::string temporary = temporary_name_for(name);
  // O_EXCL with O_NOFOLLOW: the temporary file is always a new file of ours.
  ClosingFd fd(::openat(m_fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return system_failure("create " + temporary, errno);
  const auto fail = [&](std::string_view what) {
    auto failed = system_failure(what, errno);
    ::unlinkat(m_fd, temporary.c_str(), 0);
    return failed;
  };
  // The umask may have taken bits away, never added: still, only the owner writes it.
  if (::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0) return fail("chmod " + temporary);
  if (!write(fd.get())) return fail("write " + temporary);
  if (::fsync(fd.get()) != 0) return fail("sync " + temporary);
  // rename replaces whatever held the name, a link included, without following it.
  if (::renameat(m_fd, temporary.c_str(), m_fd, file.c_str()) != 0) return fail("rename " + temporary);
  ::fsync(m_fd);
  return {};
}

FolderResult<void> OwnFolder::remove(std::string_view name) const {
  const std::string file(name);
  if (::unlinkat(m_fd, file.c_str(), 0) != 0 && errno != ENOENT)
    return system_failure("remove " + file, errno);
  ::fsync(m_fd);
  return {};
}

FolderResult<FolderLock> OwnFolder::lock() const {
  // A descriptor of its own: the lock then belongs to it alone and goes with it.
  ClosingFd fd(::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return system_failure("open " + m_path.string(), errno);
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return system_failure("lock " + m_path.string(), errno);
  }
  return FolderLock(fd.release());
}

}  // namespace korvella::platform
