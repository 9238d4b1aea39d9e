#include "platform/file_writing.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string>

#include "platform/directory.hpp"

namespace korvella::platform {
namespace {

constexpr mode_t k_owner_only = 0600;

class Descriptor {
 public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor() { close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return m_fd; }
  void reset(int fd) {
    close();
    m_fd = fd;
  }
  // Closing can report a write that failed late (a full disk over NFS).
  int close() {
    const int fd = m_fd;
    m_fd = -1;
    return fd >= 0 ? ::close(fd) : 0;
  }

 private:
  int m_fd;
};

SysResult<void> write_all(int fd, ByteView bytes, const std::string& shown) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return std::unexpected(system_error("write " + shown, errno));
    done += static_cast<std::size_t>(wrote);
  }
  return {};
}

// Syncs and closes; any failure is the write's failure.
SysResult<void> sync_and_close(Descriptor& file, const std::string& shown) {
  if (::fsync(file.get()) != 0) return std::unexpected(system_error("sync " + shown, errno));
  if (file.close() != 0) return std::unexpected(system_error("close " + shown, errno));
  return {};
}

// Writes, syncs and closes; any failure is the write's failure.
SysResult<void> finish_file(Descriptor& file, ByteView bytes, const std::string& shown) {
  if (auto written = write_all(file.get(), bytes, shown); !written) return written;
  return sync_and_close(file, shown);
}

// Runs the producer into the descriptor; the first failed write is the error.
SysResult<bool> produce_into(int fd, const std::string& shown, const ByteProducer& produce) {
  std::optional<SystemError> failure;
  const ByteSink sink = [&](ByteView piece) {
    if (failure) return false;
    if (auto written = write_all(fd, piece, shown); !written) {
      failure = std::move(written).error();
      return false;
    }
    return true;
  };
  const bool produced = produce(sink);
  if (failure) return std::unexpected(std::move(*failure));
  return produced;
}

// Who may own a FIFO, socket or device that a write goes into, or a final
// link it goes through: the user this program runs as, or root. Otherwise
// another local user's FIFO in a shared folder would receive what a command
// writes (a plaintext export), and another user's link would lead the bytes
// where that user chose: the rule of fs.protected_fifos and
// fs.protected_symlinks, kept in every folder.
bool owned_by_user_or_root(uid_t owner) { return owner == ::geteuid() || owner == 0; }

std::string_view kind_of_special_file(mode_t mode) {
  if (S_ISLNK(mode)) return "a link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return {};
}

SystemError owned_by_another_user(const std::filesystem::path& path, const struct stat& info) {
  std::string reason = std::string(kind_of_special_file(info.st_mode)) + " of uid " +
                       std::to_string(info.st_uid) + ", neither yours nor root's";
  return SystemError{path.string() + ": " + reason, std::move(reason)};
}

SystemError changed_while_opened(const std::filesystem::path& path) {
  return SystemError{path.string() + ": it changed while it was opened", "it changed while it was opened"};
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What a path the user named holds before the write: a stream (a FIFO or a
// character device: /dev/null, /dev/stdout, a terminal) is written into,
// anything else is replaced. Holds what the look saw, for the check on the
// descriptor once the stream is open.
struct NamedTarget {
  bool stream = false;
  struct stat seen {};
  std::optional<struct stat> link;  // the final link the look went through
};

SysResult<NamedTarget> judge_named_target(const std::filesystem::path& path, LinkRule links) {
  NamedTarget target;
  struct stat info {};
  // Nothing there (or nothing reachable): the write itself says why.
  if (::lstat(path.c_str(), &info) != 0) return target;
  if (S_ISLNK(info.st_mode)) {
    // A link that is never followed is replaced itself, whoever made it.
    if (links == LinkRule::never_follow) return target;
    if (!owned_by_user_or_root(info.st_uid)) return std::unexpected(owned_by_another_user(path, info));
    target.link = info;
    if (::stat(path.c_str(), &info) != 0) return target;
  }
  if (!kind_of_special_file(info.st_mode).empty() && !owned_by_user_or_root(info.st_uid))
    return std::unexpected(owned_by_another_user(path, info));
  target.stream = S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode);
  target.seen = info;
  return target;
}

// The stream opened must be the one judged, reached through the same link:
// one swapped in between the look and the open is refused.
SysResult<void> check_opened_stream(const std::filesystem::path& path, int fd, const NamedTarget& target) {
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return std::unexpected(system_error("stat " + path.string(), errno));
  if (!same_file(opened, target.seen)) return std::unexpected(changed_while_opened(path));
  if (!owned_by_user_or_root(opened.st_uid)) return std::unexpected(owned_by_another_user(path, opened));
  if (target.link) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode) || !same_file(link, *target.link))
      return std::unexpected(changed_while_opened(path));
  }
  return {};
}

SysResult<bool> write_into_stream(const std::filesystem::path& path, const NamedTarget& target,
                                  const ByteProducer& produce, LinkRule links) {
  const std::string shown = path.string();
  // A link planted between the look and the open is refused, not followed.
  const int no_follow = links == LinkRule::never_follow || !target.link ? O_NOFOLLOW : 0;
  Descriptor stream(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | no_follow));
  if (stream.get() < 0) return std::unexpected(system_error("open " + shown, errno));
  if (auto checked = check_opened_stream(path, stream.get(), target); !checked)
    return std::unexpected(std::move(checked).error());
  auto produced = produce_into(stream.get(), shown, produce);
  if (!produced) return produced;
  if (stream.close() != 0) return std::unexpected(system_error("close " + shown, errno));
  return produced;
}

// An owner-only file beside the target that nobody else can have planted: the
// bytes are made into it, synced and closed. Answers its name and what
// `produce` returned; on any failure, or when `produce` gave up, it is gone.
struct Temporary {
  std::string name;
  bool produced = false;
};

// A name nobody uses yet in the folder, created there owner-only and
// exclusively: "." and the target's name, then six random letters and digits.
SysResult<std::string> create_temporary_beside(int folder, std::string_view target, Descriptor& file,
                                               const std::string& shown) {
  constexpr std::string_view k_letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr int k_attempts = 100;
  for (int attempt = 0; attempt < k_attempts; ++attempt) {
    std::array<unsigned char, 6> random{};
    if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size()))
      return std::unexpected(system_error("create " + shown, errno));
    std::string name = ".";
    name += target;
    name += '.';
    for (const unsigned char byte : random) name += k_letters[byte % k_letters.size()];
    const int fd =
        ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, k_owner_only);
    if (fd >= 0) {
      file.reset(fd);
      return name;
    }
    if (errno != EEXIST) return std::unexpected(system_error("create " + shown, errno));
  }
  return std::unexpected(system_error("create " + shown, EEXIST));
}

SysResult<Temporary> produce_beside(int folder, std::string_view target, const std::string& shown,
                                    const ByteProducer& produce) {
  Descriptor file(-1);
  auto name = create_temporary_beside(folder, target, file, shown);
  if (!name) return std::unexpected(std::move(name).error());
  Temporary temporary{std::move(*name)};
  auto produced = produce_into(file.get(), shown, produce);
  if (produced && *produced) {
    if (auto synced = sync_and_close(file, shown); !synced)
      produced = std::unexpected(std::move(synced).error());
  }
  if (!produced || !*produced) ::unlinkat(folder, temporary.name.c_str(), 0);
  if (!produced) return std::unexpected(std::move(produced).error());
  temporary.produced = *produced;
  return temporary;
}

// The folder a path names its file in, opened; a failure is the creation's.
SysResult<Directory> folder_of(const std::filesystem::path& path) {
  auto folder = Directory::open(path.parent_path());
  if (!folder) {
    std::string reason = std::move(folder.error().reason);
    return std::unexpected(SystemError{"create " + path.string() + ": " + reason, std::move(reason)});
  }
  return folder;
}

}  // namespace

SystemError already_exists(const std::filesystem::path& path) {
  return SystemError{path.string() + " already exists", "it already exists"};
}

SysResult<void> write_new_file(const Directory& folder, std::string_view name, ByteView bytes) {
  const std::filesystem::path path = folder.path() / name;
  const std::string shown = path.string();
  const std::string file_name(name);
  Descriptor file(::openat(folder.fd(), file_name.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, k_owner_only));
  if (file.get() < 0 && errno == EEXIST) return std::unexpected(already_exists(path));
  if (file.get() < 0) return std::unexpected(system_error("create " + shown, errno));
  auto finished = finish_file(file, bytes, shown);
  if (!finished) ::unlinkat(folder.fd(), file_name.c_str(), 0);
  return finished;
}

SysResult<void> write_new_file(const std::filesystem::path& path, ByteView bytes) {
  auto folder = folder_of(path);
  if (!folder) return std::unexpected(std::move(folder).error());
  return write_new_file(*folder, path.filename().native(), bytes);
}

SysResult<void> replace_file(const std::filesystem::path& path, ByteView bytes) {
  auto replaced = replace_file_streamed(path, [&](const ByteSink& sink) { return sink(bytes); });
  if (!replaced) return std::unexpected(std::move(replaced).error());
  return {};
}

SysResult<bool> replace_file_streamed(const std::filesystem::path& path, const ByteProducer& produce,
                                      LinkRule links) {
  auto target = judge_named_target(path, links);
  if (!target) return std::unexpected(std::move(target).error());
  if (target->stream) return write_into_stream(path, *target, produce, links);
  auto folder = folder_of(path);
  if (!folder) return std::unexpected(std::move(folder).error());
  const std::string name = path.filename().native();
  auto temporary = produce_beside(folder->fd(), name, path.string(), produce);
  if (!temporary) return std::unexpected(std::move(temporary).error());
  if (!temporary->produced) return false;
  if (::renameat(folder->fd(), temporary->name.c_str(), folder->fd(), name.c_str()) != 0) {
    const int error_number = errno;
    ::unlinkat(folder->fd(), temporary->name.c_str(), 0);
    return std::unexpected(system_error("replace " + path.string(), error_number));
  }
  ::fsync(folder->fd());
  return true;
}

SysResult<bool> create_file_streamed(const Directory& folder, std::string_view name,
                                     const ByteProducer& produce) {
  const std::filesystem::path path = folder.path() / name;
  const std::string file_name(name);
  // Looked at first, so that a taken path costs no write; linkat(2) below
  // still refuses one taken meanwhile.
  struct stat info {};
  if (::fstatat(folder.fd(), file_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
    return std::unexpected(already_exists(path));
  auto temporary = produce_beside(folder.fd(), name, path.string(), produce);
  if (!temporary) return std::unexpected(std::move(temporary).error());
  if (!temporary->produced) return false;
  const bool linked = ::linkat(folder.fd(), temporary->name.c_str(), folder.fd(), file_name.c_str(), 0) == 0;
  const int error_number = errno;
  ::unlinkat(folder.fd(), temporary->name.c_str(), 0);
  if (!linked && error_number == EEXIST) return std::unexpected(already_exists(path));
  if (!linked) return std::unexpected(system_error("create " + path.string(), error_number));
  ::fsync(folder.fd());
  return true;
}

SysResult<bool> create_file_streamed(const std::filesystem::path& path, const ByteProducer& produce) {
  auto folder = folder_of(path);
  if (!folder) return std::unexpected(std::move(folder).error());
  return create_file_streamed(*folder, path.filename().native(), produce);
}

}  // namespace korvella::platform
