#include "platform/file_writing.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <expected>
#include <optional>
#include <string>

#include "platform/directory.hpp"
#include "platform/final_links.hpp"
#include "platform/given_descriptors.hpp"

namespace korvella::platform {
namespace {

constexpr mode_t k_owner_only = 0600;
constexpr std::string_view k_already_exists = "it already exists";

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

// Who may own a FIFO, socket or device that a write goes into, or a link it
// goes through: the user this program runs as, or root. Otherwise another
// local user's FIFO in a shared folder would receive what a command writes (a
// plaintext export), and another user's link would lead the bytes where that
// user chose: the rule of fs.protected_fifos and fs.protected_symlinks, kept
// in every folder and for every link on the way.
bool owned_by_user_or_root(uid_t owner) { return owner == ::geteuid() || owner == 0; }

std::string_view kind_of_special_file(mode_t mode) {
  if (S_ISLNK(mode)) return "a link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return {};
}

// A FIFO or a character device (/dev/null, a terminal) cannot be replaced by
// a file: it is written into.
bool is_stream(mode_t mode) { return S_ISFIFO(mode) || S_ISCHR(mode); }

SystemError owned_by_another_user(const std::filesystem::path& path, mode_t mode, uid_t owner) {
  std::string reason = std::string(kind_of_special_file(mode)) + " of uid " + std::to_string(owner) +
                       ", neither yours nor root's";
  return SystemError{path.string() + ": " + reason, std::move(reason)};
}

SystemError changed_while_opened(const std::filesystem::path& path) {
  return SystemError{path.string() + ": it changed while it was opened", "it changed while it was opened"};
}

SystemError leads_nowhere(const std::filesystem::path& path, const std::filesystem::path& target) {
  std::string reason = "a link to " + target.string() + ", which does not exist";
  return SystemError{path.string() + ": " + reason, std::move(reason)};
}

// What a refusal to write in place says the file is: reached through links,
// the file they lead to; named directly, the file itself.
std::string in_place_file(const PathEnd& end) {
  return end.links.empty() ? std::string("a file") : "a link to " + end.path.string() + ", a file";
}

// A file that only writing in place could reach, which is not this user's: its
// owner would keep reading what is written there (an export in the clear), so
// it is refused as another user's FIFO is. Root's counts as another user's
// here, unlike for a stream: nothing asks for a file of root's to be filled.
SystemError not_yours_in_place(const std::filesystem::path& path, const PathEnd& end, uid_t owner) {
  std::string reason = in_place_file(end) + " of uid " + std::to_string(owner) +
                       " that is not yours and can only be written in place; name a file of your own";
  return SystemError{path.string() + ": " + reason, std::move(reason)};
}

// A file of this user's that others may read or write, which only writing in
// place could reach: whoever opened it while its mode let them keeps that
// descriptor through any change of mode, and would read what is written. The
// user makes it owner-only, knowing who could hold it open.
SystemError open_to_others_in_place(const std::filesystem::path& path, const PathEnd& end, mode_t mode) {
  std::string reason = fmt::format(
      "{} of yours with mode {:04o} that can only be written in place, and that others may read or write: a "
      "change of mode would not close what they opened already. Once nobody else holds it open, make it "
      "owner-only (`chmod 600 {}`) and run the command again, or name another file",
      in_place_file(end), mode & 07777, end.path.string());
  return SystemError{path.string() + ": " + reason, std::move(reason)};
}

SystemError not_given(const std::filesystem::path& path, int fd) {
  std::string reason = "descriptor " + std::to_string(fd) + " is this program's own, not one it was given";
  return SystemError{path.string() + ": " + reason, std::move(reason)};
}

FileIdentity identity_of_stat(const struct stat& info) { return FileIdentity{info.st_dev, info.st_ino}; }

// Where a path the user named leads. A link that is never followed is what
// stands there, to be replaced like a file.
SysResult<PathEnd> look_at_named_path(const std::filesystem::path& path, LinkRule links) {
  if (links == LinkRule::follow) return follow_final_links(path);
  PathEnd end;
  end.path = path;
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0)
    end.seen = SeenFile{info.st_mode, info.st_uid, identity_of_stat(info)};
  return end;
}

bool special_of_another_user(mode_t mode, uid_t owner) {
  return !kind_of_special_file(mode).empty() && !owned_by_user_or_root(owner);
}

SysResult<void> refuse_another_users(const std::filesystem::path& path, const PathEnd& end) {
  for (const FollowedLink& link : end.links) {
    if (!owned_by_user_or_root(link.owner))
      return std::unexpected(owned_by_another_user(link.path, S_IFLNK, link.owner));
  }
  // A link that is never followed is replaced, whoever made it.
  if (end.seen && !S_ISLNK(end.seen->mode) && special_of_another_user(end.seen->mode, end.seen->owner))
    return std::unexpected(owned_by_another_user(path, end.seen->mode, end.seen->owner));
  return {};
}

// The file opened must be the one seen, and every link that led to it still
// the one followed: one swapped in between the look and the open is refused.
// A stream's owner is judged again on what was opened.
SysResult<void> check_opened(const std::filesystem::path& path, int fd, const PathEnd& end) {
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return std::unexpected(system_error("stat " + path.string(), errno));
  if (identity_of_stat(opened) != end.seen->identity || !links_unchanged(end))
    return std::unexpected(changed_while_opened(path));
  if (special_of_another_user(opened.st_mode, opened.st_uid))
    return std::unexpected(owned_by_another_user(path, opened.st_mode, opened.st_uid));
  return {};
}

SysResult<bool> write_into_stream(const std::filesystem::path& path, const PathEnd& end,
                                  const ByteProducer& produce) {
  const std::string shown = path.string();
  // Where the links end stands no link: one planted there between the look
  // and the open is refused, not followed.
  Descriptor stream(::open(end.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
  if (stream.get() < 0) return std::unexpected(system_error("open " + shown, errno));
  if (auto checked = check_opened(path, stream.get(), end); !checked)
    return std::unexpected(std::move(checked).error());
  auto produced = produce_into(stream.get(), shown, produce);
  if (!produced) return produced;
  if (stream.close() != 0) return std::unexpected(system_error("close " + shown, errno));
  return produced;
}

// A link into this process's own descriptors (/dev/stdout, /proc/self/fd/N)
// writes into the file open there, through that descriptor and from where it
// stands, as the program's own output would: a file the shell opened with >
// or >> keeps what it held before, and what is printed afterwards follows the
// bytes. Reopened by its path, a file would be written from its start instead.
// Only a descriptor the program was started with is written: one it opened
// itself (its connection to the service) is refused.
SysResult<bool> write_into_descriptor(const std::filesystem::path& path, const PathEnd& end,
                                      const ByteProducer& produce) {
  const std::string shown = path.string();
  const int fd = *end.descriptor;
  if (!given_at_start(fd)) return std::unexpected(not_given(path, fd));
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return std::unexpected(system_error("stat " + shown, errno));
  if (special_of_another_user(opened.st_mode, opened.st_uid))
    return std::unexpected(owned_by_another_user(path, opened.st_mode, opened.st_uid));
  if (!links_unchanged(end)) return std::unexpected(changed_while_opened(path));
  auto produced = produce_into(fd, shown, produce);
  if (!produced || !*produced) return produced;
  if (S_ISREG(opened.st_mode) && ::fsync(fd) != 0)
    return std::unexpected(system_error("sync " + shown, errno));
  return produced;
}

// A name nobody uses yet in the folder, created there owner-only and
// exclusively: "." and the target's name, then six random letters and digits.
// A failure answers its errno.
std::expected<std::string, int> create_temporary_beside(int folder, std::string_view target,
                                                        Descriptor& file) {
  constexpr std::string_view k_letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr int k_attempts = 100;
  for (int attempt = 0; attempt < k_attempts; ++attempt) {
    std::array<unsigned char, 6> random{};
    if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size()))
      return std::unexpected(errno);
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
    if (errno != EEXIST) return std::unexpected(errno);
  }
  return std::unexpected(EEXIST);
}

// Makes the bytes into the temporary just created, synced and closed; on any
// failure, or when `produce` gave up, it is gone again.
SysResult<bool> produce_into_temporary(int folder, const std::string& temporary, Descriptor& file,
                                       const std::string& shown, const ByteProducer& produce) {
  auto produced = produce_into(file.get(), shown, produce);
  if (produced && *produced) {
    if (auto synced = sync_and_close(file, shown); !synced)
      produced = std::unexpected(std::move(synced).error());
  }
  if (!produced || !*produced) ::unlinkat(folder, temporary.c_str(), 0);
  return produced;
}

// A folder that takes no new file from this user, or a name that cannot be
// renamed over (another user's file in a sticky folder, a mount point).
bool rename_cannot_reach(int error_number) {
  return error_number == EACCES || error_number == EPERM || error_number == EBUSY || error_number == EXDEV;
}

struct Renamed {
  SysResult<bool> result;
  // It failed only because a rename cannot reach the name; nothing is left
  // behind.
  bool unreachable = false;
};

// The bytes go to an owner-only temporary beside `name`, which then takes its
// place with one rename: a failed write leaves the file that was there whole.
Renamed replace_by_rename(int folder, const std::string& name, const std::string& shown,
                          const ByteProducer& produce) {
  Descriptor file(-1);
  auto temporary = create_temporary_beside(folder, name, file);
  if (!temporary)
    return {std::unexpected(system_error("create " + shown, temporary.error())),
            rename_cannot_reach(temporary.error())};
  auto produced = produce_into_temporary(folder, *temporary, file, shown, produce);
  if (!produced || !*produced) return {std::move(produced)};
  if (::renameat(folder, temporary->c_str(), folder, name.c_str()) != 0) {
    const int error_number = errno;
    ::unlinkat(folder, temporary->c_str(), 0);
    return {std::unexpected(system_error("replace " + shown, error_number)),
            rename_cannot_reach(error_number)};
  }
  ::fsync(folder);
  return {true};
}

// The folder a path names its file in, opened; a failure is the creation of
// `shown`.
SysResult<Directory> folder_of(const std::filesystem::path& path, const std::filesystem::path& shown) {
  auto folder = Directory::open(path.parent_path());
  if (!folder) {
    std::string reason = std::move(folder.error().reason);
    return std::unexpected(SystemError{"create " + shown.string() + ": " + reason, std::move(reason)});
  }
  return folder;
}

// Why a file that only writing in place can reach is not written: it is
// another user's, or one of this user's that group or others may open.
std::optional<SystemError> in_place_refusal(const std::filesystem::path& path, const PathEnd& end,
                                            uid_t owner, mode_t mode) {
  if (owner != ::geteuid()) return not_yours_in_place(path, end, owner);
  if ((mode & 0066) != 0) return open_to_others_in_place(path, end, mode);
  return std::nullopt;
}

// A file a rename cannot reach is written in place, as a shell's > writes it:
// emptied, then filled. Only a regular file of this user's that nobody else
// may read or write is, judged before it is opened and again on what was
// opened; its mode stays its own. A failure part way leaves it part written.
SysResult<bool> write_in_place(const std::filesystem::path& path, const PathEnd& end,
                               const ByteProducer& produce) {
  const std::string shown = path.string();
  if (auto refused = in_place_refusal(path, end, end.seen->owner, end.seen->mode))
    return std::unexpected(std::move(*refused));
  // Not blocking, so that a FIFO swapped in is refused rather than waited on.
  Descriptor file(::open(end.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
  if (file.get() < 0) return std::unexpected(system_error("open " + shown, errno));
  if (auto checked = check_opened(path, file.get(), end); !checked)
    return std::unexpected(std::move(checked).error());
  struct stat opened {};
  if (::fstat(file.get(), &opened) != 0) return std::unexpected(system_error("stat " + shown, errno));
  if (auto refused = in_place_refusal(path, end, opened.st_uid, opened.st_mode))
    return std::unexpected(std::move(*refused));
  if (::ftruncate(file.get(), 0) != 0) return std::unexpected(system_error("write " + shown, errno));
  auto produced = produce_into(file.get(), shown, produce);
  if (!produced || !*produced) return produced;
  if (auto synced = sync_and_close(file, shown); !synced) return std::unexpected(std::move(synced).error());
  return true;
}

// The file that links lead to is written, and the links stay as they were:
// replaced by a rename in its own folder, else written in place.
SysResult<bool> replace_link_target(const std::filesystem::path& path, const PathEnd& end,
                                    const ByteProducer& produce) {
  auto folder = folder_of(end.path, path);
  if (!folder) return std::unexpected(std::move(folder).error());
  const std::string name = end.path.filename().native();
  // The folder opened must hold the file seen, reached through the same links.
  struct stat there {};
  if (::fstatat(folder->fd(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
      identity_of_stat(there) != end.seen->identity || !links_unchanged(end))
    return std::unexpected(changed_while_opened(path));
  Renamed renamed = replace_by_rename(folder->fd(), name, path.string(), produce);
  if (renamed.unreachable && S_ISREG(end.seen->mode)) return write_in_place(path, end, produce);
  return std::move(renamed.result);
}

}  // namespace

SystemError already_exists(const std::filesystem::path& path) {
  return SystemError{path.string() + " already exists", std::string(k_already_exists)};
}

bool is_already_exists(const SystemError& error) { return error.reason == k_already_exists; }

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
  auto folder = folder_of(path, path);
  if (!folder) return std::unexpected(std::move(folder).error());
  return write_new_file(*folder, path.filename().native(), bytes);
}

SysResult<void> replace_file(const std::filesystem::path& path, ByteView bytes, LinkRule links) {
  auto replaced = replace_file_streamed(
      path, [&](const ByteSink& sink) { return sink(bytes); }, links);
  if (!replaced) return std::unexpected(std::move(replaced).error());
  return {};
}

SysResult<bool> replace_file_streamed(const std::filesystem::path& path, const ByteProducer& produce,
                                      LinkRule links) {
  auto end = look_at_named_path(path, links);
  if (!end) return std::unexpected(std::move(end).error());
  if (auto refused = refuse_another_users(path, *end); !refused)
    return std::unexpected(std::move(refused).error());
  if (end->descriptor) return write_into_descriptor(path, *end, produce);
  // Followed to create a file, the link would decide where a new file lands.
  if (!end->seen && !end->links.empty()) return std::unexpected(leads_nowhere(path, end->path));
  if (end->seen && is_stream(end->seen->mode)) return write_into_stream(path, *end, produce);
  if (!end->links.empty()) return replace_link_target(path, *end, produce);
  auto folder = folder_of(path, path);
  if (!folder) return std::unexpected(std::move(folder).error());
  // Named directly, a file a rename cannot reach follows the rule it follows
  // through a link.
  Renamed renamed = replace_by_rename(folder->fd(), path.filename().native(), path.string(), produce);
  if (renamed.unreachable && end->seen && S_ISREG(end->seen->mode))
    return write_in_place(path, *end, produce);
  return std::move(renamed.result);
}

SysResult<bool> create_file_streamed(const Directory& folder, std::string_view name,
                                     const ByteProducer& produce) {
  const std::filesystem::path path = folder.path() / name;
  const std::string shown = path.string();
  const std::string file_name(name);
  // Looked at first, so that a taken path costs no write; linkat(2) below
  // still refuses one taken meanwhile.
  struct stat info {};
  if (::fstatat(folder.fd(), file_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
    return std::unexpected(already_exists(path));
  Descriptor file(-1);
  auto temporary = create_temporary_beside(folder.fd(), name, file);
  if (!temporary) return std::unexpected(system_error("create " + shown, temporary.error()));
  auto produced = produce_into_temporary(folder.fd(), *temporary, file, shown, produce);
  if (!produced || !*produced) return produced;
  const bool linked = ::linkat(folder.fd(), temporary->c_str(), folder.fd(), file_name.c_str(), 0) == 0;
  const int error_number = errno;
  ::unlinkat(folder.fd(), temporary->c_str(), 0);
  if (!linked && error_number == EEXIST) return std::unexpected(already_exists(path));
  if (!linked) return std::unexpected(system_error("create " + shown, error_number));
  ::fsync(folder.fd());
  return true;
}

SysResult<bool> create_file_streamed(const std::filesystem::path& path, const ByteProducer& produce) {
  auto folder = folder_of(path, path);
  if (!folder) return std::unexpected(std::move(folder).error());
  return create_file_streamed(*folder, path.filename().native(), produce);
}

}  // namespace korvella::platform
