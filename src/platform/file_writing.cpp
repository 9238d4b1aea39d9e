#include "platform/file_writing.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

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

// After a rename the directory entry itself must reach the disk; a directory
// that cannot be synced (some file systems refuse) does not undo the write.
void sync_directory(const std::filesystem::path& directory) {
  const Descriptor dir(
      ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

bool is_stream_target(const std::filesystem::path& path, LinkRule links) {
  struct stat info {};
  const int found =
      links == LinkRule::never_follow ? ::lstat(path.c_str(), &info) : ::stat(path.c_str(), &info);
  if (found != 0) return false;
  return S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode);
}

SysResult<bool> write_into_stream(const std::filesystem::path& path, const ByteProducer& produce,
                                  LinkRule links) {
  const std::string shown = path.string();
  // A link planted between the look and the open is refused, not followed.
  const int no_follow = links == LinkRule::never_follow ? O_NOFOLLOW : 0;
  Descriptor stream(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | no_follow));
  if (stream.get() < 0) return std::unexpected(system_error("open " + shown, errno));
  auto produced = produce_into(stream.get(), shown, produce);
  if (!produced) return produced;
  if (stream.close() != 0) return std::unexpected(system_error("close " + shown, errno));
  return produced;
}

// An owner-only file beside `path` that nobody else can have planted: the
// bytes are made into it, synced and closed. Answers its name and what
// `produce` returned; on any failure, or when `produce` gave up, it is gone.
struct Temporary {
  std::string name;
  bool produced = false;
};

SysResult<Temporary> produce_beside(const std::filesystem::path& path, const ByteProducer& produce) {
  const std::string shown = path.string();
  // mkostemp creates the file owner-only and exclusively.
  std::string name = ".";
  name += path.filename().string();
  name += ".XXXXXX";
  Temporary temporary{(path.parent_path() / name).string()};
  Descriptor file(::mkostemp(temporary.name.data(), O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(system_error("create " + shown, errno));
  auto produced = produce_into(file.get(), shown, produce);
  if (produced && *produced) {
    if (auto synced = sync_and_close(file, shown); !synced)
      produced = std::unexpected(std::move(synced).error());
  }
  if (!produced || !*produced) ::unlink(temporary.name.c_str());
  if (!produced) return std::unexpected(std::move(produced).error());
  temporary.produced = *produced;
  return temporary;
}

}  // namespace

SystemError already_exists(const std::filesystem::path& path) {
  return SystemError{path.string() + " already exists", "it already exists"};
}

SysResult<void> write_new_file(const std::filesystem::path& path, ByteView bytes) {
  const std::string shown = path.string();
  Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, k_owner_only));
  if (file.get() < 0 && errno == EEXIST) return std::unexpected(already_exists(path));
  if (file.get() < 0) return std::unexpected(system_error("create " + shown, errno));
  auto finished = finish_file(file, bytes, shown);
  if (!finished) ::unlink(path.c_str());
  return finished;
}

SysResult<void> replace_file(const std::filesystem::path& path, ByteView bytes) {
  auto replaced = replace_file_streamed(path, [&](const ByteSink& sink) { return sink(bytes); });
  if (!replaced) return std::unexpected(std::move(replaced).error());
  return {};
}

SysResult<bool> replace_file_streamed(const std::filesystem::path& path, const ByteProducer& produce,
                                      LinkRule links) {
  if (is_stream_target(path, links)) return write_into_stream(path, produce, links);
  auto temporary = produce_beside(path, produce);
  if (!temporary) return std::unexpected(std::move(temporary).error());
  if (!temporary->produced) return false;
  if (::rename(temporary->name.c_str(), path.c_str()) != 0) {
    const int error_number = errno;
    ::unlink(temporary->name.c_str());
    return std::unexpected(system_error("replace " + path.string(), error_number));
  }
  sync_directory(path.parent_path());
  return true;
}

SysResult<bool> create_file_streamed(const std::filesystem::path& path, const ByteProducer& produce) {
  // Looked at first, so that a taken path costs no write; link(2) below still
  // refuses one taken meanwhile.
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) return std::unexpected(already_exists(path));
  auto temporary = produce_beside(path, produce);
  if (!temporary) return std::unexpected(std::move(temporary).error());
  if (!temporary->produced) return false;
  const bool linked = ::link(temporary->name.c_str(), path.c_str()) == 0;
  const int error_number = errno;
  ::unlink(temporary->name.c_str());
  if (!linked && error_number == EEXIST) return std::unexpected(already_exists(path));
  if (!linked) return std::unexpected(system_error("create " + path.string(), error_number));
  sync_directory(path.parent_path());
  return true;
}

}  // namespace korvella::platform
