#include "platform/file_credential_store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/config_dir.hpp"
#include "platform/config_folder_refusals.hpp"
#include "platform/own_folder.hpp"

namespace korvella::platform {
namespace {

constexpr std::string_view k_entry_prefix = "entry-";
// Beside each entry, under the same digest, the names it was written under
// ("{service}\0{user}"): the digest cannot be turned back into them.
constexpr std::string_view k_name_prefix = "name-";

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : m_fd(fd) {}
  ~UniqueFd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  UniqueFd(UniqueFd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return m_fd; }
  bool valid() const { return m_fd >= 0; }

 private:
  int m_fd;
};

StoreError errno_failure(std::string_view what) {
  return store_failure(fmt::format("{}: {}", what, std::strerror(errno)));
}

// What a configuration folder that cannot keep credentials means for them.
StoreError refused_folder(const std::filesystem::path& folder, const FolderError& error) {
  if (auto refusal = config_folder_refusal(folder, error))
    return {StoreError::Kind::failure, std::move(*refusal)};
  if (error.fault == OwnershipFault::foreign_owner) {
    return {StoreError::Kind::failure,
            fmt::format("the configuration folder {} belongs to another user, who could read and replace the "
                        "credentials kept there; use a folder of your own (KORVELLA_CONFIG_DIR)",
                        folder.string())};
  }
  if (error.fault) return store_failure(fmt::format("{} is not a directory", folder.string()));
  return store_failure(error.error.message);
}

// The configuration folder holding the store's directory, checked before
// anything is written into it as every file korvella keeps there is: it is
// made (owner-only) when missing.
StoreResult<void> check_config_folder(const std::filesystem::path& dir, bool create) {
  const std::filesystem::path folder = dir.parent_path();
  if (create) {
    if (auto opened = OwnFolder::open_or_create(folder); !opened)
      return std::unexpected(refused_folder(folder, opened.error()));
  } else if (auto opened = OwnFolder::open(folder); !opened) {
    return std::unexpected(refused_folder(folder, opened.error()));
  }
  return {};
}

// The directory, opened without following a link; none when it does not exist
// and `create` is false. An existing directory must belong to this user; it is
// made owner-only if it was not. Created only in a configuration folder that
// passes its checks.
StoreResult<std::optional<UniqueFd>> open_directory(const std::filesystem::path& dir, bool create) {
  if (create) {
    if (auto checked = check_config_folder(dir, true); !checked) return std::unexpected(checked.error());
    if (auto made = create_private_directories(dir); !made)
      return std::unexpected(store_failure(made.error().message));
  }
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT && !create) return std::optional<UniqueFd>{};
    if (errno == ELOOP || errno == ENOTDIR) {
      return std::unexpected(
          store_failure(fmt::format("{} is not a directory (links are not followed)", dir.string())));
    }
    return std::unexpected(errno_failure("open " + dir.string()));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno_failure("stat " + dir.string()));
  if (st.st_uid != ::geteuid()) {
    return std::unexpected(store_failure(fmt::format("{} belongs to another user", dir.string())));
  }
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) {
    return std::unexpected(errno_failure("chmod " + dir.string()));
  }
  return std::optional<UniqueFd>(std::move(fd));
}

bool write_secret_bytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string temporary_name(const std::string& name) {
  static std::atomic<unsigned> counter{0};
  return fmt::format(".{}.{}.{}.tmp", name, ::getpid(), counter++);
}

// The text of the file `name` in the store's directory; none when it is not
// there. Only a regular file of this user is read, and never through a link.
StoreResult<std::optional<SecretString>> read_file_at(int dir_fd, const std::string& name) {
  // O_NONBLOCK: opening a FIFO (or a device) put where an entry should be would
  // otherwise wait for a writer forever, and every command would hang with it.
  UniqueFd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return std::optional<SecretString>{};
    if (errno == ELOOP)
      return std::unexpected(store_failure(name + " is a symbolic link; it is not followed"));
    return std::unexpected(errno_failure("open " + name));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno_failure("stat " + name));
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    return std::unexpected(store_failure(name + " is not a regular file of this user"));
  }
  // A regular file reads the same either way; blocking reads keep the loop below simple.
  if (::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) != 0)
    return std::unexpected(errno_failure("fcntl " + name));
  SecretString text;
  char buffer[512];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      wipe(buffer, sizeof buffer);
      return std::unexpected(errno_failure("read " + name));
    }
    if (n == 0) break;
    text.append(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  wipe(buffer, sizeof buffer);
  return std::optional<SecretString>(std::move(text));
}

// Replaces the file `name` whole: a new temporary file, synced, renamed over it.
StoreResult<void> write_file_at(int dir_fd, const std::string& name, std::string_view text) {
  const std::string temp = temporary_name(name);
  // O_EXCL with O_NOFOLLOW: the temporary file is always a new file of ours.
  UniqueFd fd(::openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return std::unexpected(errno_failure("create " + temp));
  auto fail = [&](std::string_view what) {
    StoreError error = errno_failure(what);
    ::unlinkat(dir_fd, temp.c_str(), 0);
    return std::unexpected(std::move(error));
  };
  // The umask may have taken bits away; the file must still be readable by its owner only.
  if (::fchmod(fd.get(), 0600) != 0) return fail("chmod " + temp);
  if (!write_secret_bytes(fd.get(), text)) return fail("write " + temp);
  if (::fsync(fd.get()) != 0) return fail("sync " + temp);
  // rename replaces whatever the name held, a link included, without following it.
  if (::renameat(dir_fd, temp.c_str(), dir_fd, name.c_str()) != 0) return fail("rename " + temp);
  ::fsync(dir_fd);
  return {};
}

// The names of the directory's name records.
StoreResult<std::vector<std::string>> record_names_in(int dir_fd) {
  const int listed_fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed_fd < 0) return std::unexpected(errno_failure("open the store's directory"));
  DIR* listing = ::fdopendir(listed_fd);
  if (listing == nullptr) {
    StoreError error = errno_failure("list the store's directory");
    ::close(listed_fd);
    return std::unexpected(std::move(error));
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.starts_with(k_name_prefix)) names.emplace_back(name);
    errno = 0;
  }
  const int listing_errno = errno;
  ::closedir(listing);
  if (listing_errno != 0) {
    errno = listing_errno;
    return std::unexpected(errno_failure("list the store's directory"));
  }
  std::ranges::sort(names);
  return names;
}

}  // namespace

std::string FileCredentialStore::file_name(std::string_view service, std::string_view user) const {
  // Service names never hold a NUL byte, so service and user cannot run together.
  std::string input(service);
  input.push_back('\0');
  input.append(user);
  return std::string(k_entry_prefix) + m_digest(as_bytes(input));
}

std::string FileCredentialStore::name_record(std::string_view service, std::string_view user) const {
  return std::string(k_name_prefix) + file_name(service, user).substr(k_entry_prefix.size());
}

StoreResult<std::optional<SecretString>> FileCredentialStore::read(std::string_view service,
                                                                   std::string_view user) {
  auto dir = open_directory(m_directory, false);
  if (!dir) return std::unexpected(dir.error());
  if (!*dir) return std::optional<SecretString>{};
  return read_file_at((*dir)->get(), file_name(service, user));
}

StoreResult<void> FileCredentialStore::write(std::string_view service, std::string_view user,
                                             std::string_view secret) {
  auto dir = open_directory(m_directory, true);
  if (!dir) return std::unexpected(dir.error());
  const int dir_fd = (*dir)->get();
  // The names go first: an entry is never there without them, so a listing
  // misses none this store wrote.
  const std::string record = name_record(service, user);
  struct stat st {};
  if (::fstatat(dir_fd, record.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    std::string names(service);
    names.push_back('\0');
    names.append(user);
    if (auto recorded = write_file_at(dir_fd, record, names); !recorded) return recorded;
  }
  return write_file_at(dir_fd, file_name(service, user), secret);
}

StoreResult<std::vector<std::string>> FileCredentialStore::users(std::string_view service) {
  auto dir = open_directory(m_directory, false);
  if (!dir) return std::unexpected(dir.error());
  std::vector<std::string> found;
  if (!*dir) return found;
  const int dir_fd = (*dir)->get();
  auto names = record_names_in(dir_fd);
  if (!names) return std::unexpected(names.error());
  for (const std::string& record : *names) {
    auto text = read_file_at(dir_fd, record);
    if (!text) return std::unexpected(text.error());
    if (!*text) continue;  // deleted meanwhile
    const std::string_view names_text = (*text)->view();
    const auto split = names_text.find('\0');
    if (split == std::string_view::npos || names_text.substr(0, split) != service) continue;
    const std::string_view user = names_text.substr(split + 1);
    // A record whose entry is gone (a write stopped between the two) names nothing.
    struct stat st {};
    if (::fstatat(dir_fd, file_name(service, user).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
      found.emplace_back(user);
  }
  return found;
}

StoreResult<void> FileCredentialStore::check_writable() { return check_config_folder(m_directory, false); }

std::string FileCredentialStore::location() const {
  return fmt::format("plaintext owner-only files under {}", m_directory.string());
}

std::string FileCredentialStore::name() const {
  return fmt::format("file store under {}", m_directory.string());
}

StoreResult<void> FileCredentialStore::erase(std::string_view service, std::string_view user) {
  auto dir = open_directory(m_directory, false);
  if (!dir) return std::unexpected(dir.error());
  if (!*dir) return {};
  for (const std::string& name : {file_name(service, user), name_record(service, user)}) {
    if (::unlinkat((*dir)->get(), name.c_str(), 0) != 0 && errno != ENOENT)
      return std::unexpected(errno_failure("delete " + name));
  }
  ::fsync((*dir)->get());
  return {};
}

}  // namespace korvella::platform
