/*
 * Unpacks the wanted programs from an archive held in memory, calling libarchive through functions
 * looked up at run time. The end of the archive's name picks the format. A loop then takes one
 * entry at a time: next_entry reads its header, judge_entry refuses it, skips it or names its
 * program, and stage_entry copies its data to a file. One budget and one set of staged names run
 * through the loop, so size and duplicates are judged across the whole archive. An entry pointer
 * belongs to the reader and holds until the next header is read.
 */
#include "core/update/release_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "base/shared_library.hpp"
#include "base/try.hpp"
#include "platform/exclusive_file.hpp"

namespace korvella::core::update {
namespace {

namespace fs = std::filesystem;

// The budget is charged per chunk: the chunk that would pass the allowance reaches this buffer but
// not the disk.
constexpr std::size_t k_copy_chunk = 8192;
// Owner-only until the install gives each program its final permissions.
constexpr unsigned k_staged_mode = 0700;

enum class Format { zip, tar_gz };

// The words of the messages, which name the format.
std::string_view format_word(Format format) { return format == Format::zip ? "zip" : "tar"; }

CliError config_error(std::string text) { return CliError::config(std::move(text)); }

// libarchive is opened only when an update is unpacked: no other command needs
// it or the compression libraries it brings along.
constexpr const char* k_libarchive = "libarchive.so.13";

// decltype takes each signature from libarchive's headers without calling or linking to the
// function, so the pointers match the declarations while the program still starts without the
// library.
struct ArchiveFunctions {
  decltype(&archive_read_new) read_new;
  decltype(&archive_read_free) read_free;
  decltype(&archive_read_support_format_zip_seekable) support_format_zip_seekable;
  decltype(&archive_read_support_filter_gzip) support_filter_gzip;
  decltype(&archive_read_support_format_tar) support_format_tar;
  decltype(&archive_read_open_memory) open_memory;
  decltype(&archive_read_next_header) next_header;
  decltype(&archive_read_data) read_data;
  decltype(&archive_filter_code) filter_code;
  decltype(&archive_error_string) error_string;
  decltype(&archive_entry_filetype) entry_filetype;
  decltype(&archive_entry_hardlink) entry_hardlink;
  decltype(&archive_entry_size_is_set) entry_size_is_set;
  decltype(&archive_entry_size) entry_size;
  decltype(&archive_entry_is_encrypted) entry_is_encrypted;
  decltype(&archive_entry_pathname) entry_pathname;
};

std::expected<ArchiveFunctions, std::string> load_archive_functions() {
  return load_function_table<ArchiveFunctions>(
      k_libarchive, [](const SharedLibrary& library, ArchiveFunctions& f) {
        // Each string must name the function its member was declared from: the compiler checks the
        // member's type but not the text.
        return first_failure({
            library.bind(f.read_new, "archive_read_new"),
            library.bind(f.read_free, "archive_read_free"),
            library.bind(f.support_format_zip_seekable, "archive_read_support_format_zip_seekable"),
            library.bind(f.support_filter_gzip, "archive_read_support_filter_gzip"),
            library.bind(f.support_format_tar, "archive_read_support_format_tar"),
            library.bind(f.open_memory, "archive_read_open_memory"),
            library.bind(f.next_header, "archive_read_next_header"),
            library.bind(f.read_data, "archive_read_data"),
            library.bind(f.filter_code, "archive_filter_code"),
            library.bind(f.error_string, "archive_error_string"),
            library.bind(f.entry_filetype, "archive_entry_filetype"),
            library.bind(f.entry_hardlink, "archive_entry_hardlink"),
            library.bind(f.entry_size_is_set, "archive_entry_size_is_set"),
            library.bind(f.entry_size, "archive_entry_size"),
            library.bind(f.entry_is_encrypted, "archive_entry_is_encrypted"),
            library.bind(f.entry_pathname, "archive_entry_pathname"),
        });
      });
}

// The load runs once per process, on the first call, and its outcome is kept either way: after a
// failed load each later call reports the same reason, with the word of its own format. The
// pointer refers to the static table and stays valid for later calls.
Result<const ArchiveFunctions*> archive_functions(Format format) {
  static const std::expected<ArchiveFunctions, std::string> loaded = load_archive_functions();
  if (!loaded)
    return std::unexpected(
        config_error(fmt::format("could not read {} archive: {}", format_word(format), loaded.error())));
  return &*loaded;
}

std::string archive_text(const ArchiveFunctions& la, struct archive* reader) {
  // libarchive gives null when it has recorded no message, and a std::string must not be built
  // from null. The text belongs to the reader, so it is copied out before the reader is freed.
  const char* text = la.error_string(reader);
  return text ? text : "unknown archive error";
}

using ArchiveReader = std::unique_ptr<struct archive, decltype(&archive_read_free)>;

// Only the one format and, for tar, only gzip: libarchive's other filters may
// start external programs, and nothing here should run anything.
Result<ArchiveReader> open_reader(const ArchiveFunctions& la, ByteView bytes, Format format) {
  // The reader is freed by the library's own function on every return below; a null reader is left
  // alone.
  ArchiveReader reader(la.read_new(), la.read_free);
  const std::string word(format_word(format));
  if (!reader) return std::unexpected(config_error("could not read " + word + " archive: out of memory"));
  // ARCHIVE_OK is 0 and libarchive's warnings and failures are negative, so the smaller of the two
  // results is the worse one. A warning is refused too: the gzip filter answers with one when it
  // would have to run an external gzip.
  const int supported = format == Format::zip ? la.support_format_zip_seekable(reader.get())
                                              : std::min(la.support_filter_gzip(reader.get()),
                                                         la.support_format_tar(reader.get()));
  // Formats and filters have to be registered before the open. open_memory does not copy the
  // bytes, so the caller's view must outlive the reader.
  if (supported != ARCHIVE_OK || la.open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return std::unexpected(
        config_error(fmt::format("could not read {} archive: {}", word, archive_text(la, reader.get()))));
  }
  return reader;
}

// "release/bin/korvella" gives "korvella", a path without a separator gives itself, and
// "korvella/" gives an empty text, which matches no program.
std::string_view last_component(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<std::string_view> wanted_name(std::string_view path) {
  const std::string_view last = last_component(path);
  // The view returned is the constant's, not the entry's, so it does not depend on the path
  // libarchive holds for the entry. The match is exact: "Korvella" and "korvella.exe" are both
  // skipped.
  for (std::string_view name : k_release_binaries)
    if (last == name) return name;
  return std::nullopt;
}

// A hard link can be reported with the type of a regular file, so its link target is asked for as
// well.
bool is_plain_file(const ArchiveFunctions& la, struct archive_entry* entry) {
  return la.entry_filetype(entry) == AE_IFREG && la.entry_hardlink(entry) == nullptr;
}

// The bytes an archive unpacks to, counted against its allowance.
class UnpackBudget {
 public:
  explicit UnpackBudget(std::uint64_t allowance) : m_left(allowance), m_allowance(allowance) {}
  bool fits(std::uint64_t bytes) const { return bytes <= m_left; }
  // A refused amount leaves the count as it was, so the subtraction cannot wrap: with 40 bytes
  // left, taking 50 returns false and 40 remain.
  bool take(std::uint64_t bytes) {
    if (!fits(bytes)) return false;
    m_left -= bytes;
    return true;
  }
  std::string exceeded() const {
    constexpr std::uint64_t mib = std::uint64_t{1} << 20;
    // Whole mebibytes are shown as such: 1 << 30 reads "1024 MiB", while an allowance of 1000
    // reads "1000 bytes".
    if (m_allowance % mib == 0)
      return fmt::format("the archive unpacks to more than {} MiB", m_allowance / mib);
    return fmt::format("the archive unpacks to more than {} bytes", m_allowance);
  }

 private:
  std::uint64_t m_left;
  std::uint64_t m_allowance;
};

// Copies the current entry's data into a new file of that name in the staging
// directory.
Result<void> stage_entry(const ArchiveFunctions& la, struct archive* reader, std::string_view name,
                         const fs::path& staging_dir, StagedNames& staged, UnpackBudget& budget) {
  // The name is one of k_release_binaries and has no separator, so the path stays directly inside
  // the staging directory.
  const fs::path path = staging_dir / name;
  // A second entry of the name replaces the first, which this extraction wrote.
  if (staged.contains(name)) {
    std::error_code ignored;  // a file left in place makes the creation fail below
    fs::remove(path, ignored);
  }
  auto file = platform::ExclusiveFile::create(path, k_staged_mode);
  if (!file)
    return std::unexpected(config_error(fmt::format("could not stage {}: {}", name, file.error().message)));
  // Recorded only once the file has been created here, so the removal above never touches a file
  // that was there before this extraction: such a file makes the creation fail instead.
  staged.emplace(name);

  std::uint8_t chunk[k_copy_chunk];
  for (;;) {
    const la_ssize_t read = la.read_data(reader, chunk, sizeof chunk);
    // ARCHIVE_RETRY is itself negative, so it has to be tested before the general failure check.
    // Other negative results, warnings included, end the extraction.
    if (read == ARCHIVE_RETRY) continue;
    if (read < 0)
      return std::unexpected(
          config_error(fmt::format("could not extract {}: {}", name, archive_text(la, reader))));
    if (read == 0) break;
    // Charged before the write, so the files never receive more than the allowance. A replaced
    // entry is not refunded: after a 600 MiB program, 424 of 1024 MiB are left, and a second copy
    // of that size is refused.
    if (!budget.take(static_cast<std::uint64_t>(read)))
      return std::unexpected(config_error(fmt::format("could not extract {}: {}", name, budget.exceeded())));
    if (auto wrote = file->write(ByteView(chunk, static_cast<std::size_t>(read))); !wrote)
      return std::unexpected(
          config_error(fmt::format("could not extract {}: {}", name, wrote.error().message)));
  }
  if (auto finished = file->finish(); !finished)
    return std::unexpected(
        config_error(fmt::format("could not extract {}: {}", name, finished.error().message)));
  return {};
}

// Reads the next entry header: false at the end of the archive.
Result<bool> next_entry(const ArchiveFunctions& la, struct archive* reader, Format format, bool first,
                        struct archive_entry*& entry) {
  // Reading a header also passes over whatever the previous entry left unread. With ARCHIVE_WARN
  // the entry is still usable; any other status except the end of the archive is a failure.
  const int status = la.next_header(reader, &entry);
  if (status == ARCHIVE_EOF) return false;
  if (status == ARCHIVE_OK || status == ARCHIVE_WARN) return true;
  // The first header is where the reader finds out what the bytes are.
  return std::unexpected(config_error(fmt::format("could not read {} {}: {}", format_word(format),
                                                  first ? "archive" : "entry", archive_text(la, reader))));
}

std::optional<std::uint64_t> declared_size(const ArchiveFunctions& la, struct archive_entry* entry) {
  // Some archives give no size ahead of the data; that is kept apart from a size of 0.
  if (!la.entry_size_is_set(entry)) return std::nullopt;
  // A negative size becomes 0 before the cast, which would otherwise turn -1 into
  // 18446744073709551615.
  return static_cast<std::uint64_t>(std::max<la_int64_t>(la.entry_size(entry), 0));
}

// The program name to stage the current entry under, or nothing to skip it. A
// declared size beyond the allowance is refused before anything is unpacked; a
// skipped entry counts by its declared size (skipping a compressed entry still
// unpacks it), a staged one by the bytes written.
Result<std::optional<std::string_view>> judge_entry(const ArchiveFunctions& la, struct archive* reader,
                                                    struct archive_entry* entry, Format format,
                                                    UnpackBudget& budget) {
  const std::string_view word = format_word(format);
  // Tested before the name, so an encrypted entry ends the extraction even if it would have been
  // skipped.
  if (format == Format::zip && la.entry_is_encrypted(entry))
    return std::unexpected(config_error("could not read zip entry: encrypted entries are not supported"));
  const std::optional<std::uint64_t> declared = declared_size(la, entry);
  // Only compared here, not taken: stage_entry charges a wanted entry by its real bytes, and
  // taking both would count it twice.
  if (declared && !budget.fits(*declared))
    return std::unexpected(config_error(fmt::format("could not read {} entry: {}", word, budget.exceeded())));
  std::optional<std::string_view> name;
  // Folders and links keep an empty name and so are skipped, without their path being read.
  if (is_plain_file(la, entry)) {
    const char* path = la.entry_pathname(entry);
    // libarchive gives null when it cannot convert the stored name to the current locale's
    // character set.
    if (path == nullptr)
      return std::unexpected(
          config_error(fmt::format("could not read {} entry path: {}", word, archive_text(la, reader))));
    name = wanted_name(path);
  }
  // The result can be ignored because fits has already accepted this size. With 1024 MiB left, a
  // skipped entry of 1 MiB leaves 1023.
  if (!name && declared) budget.take(*declared);
  return name;
}

}  // namespace

Result<StagedNames> extract_release_archive(ByteView archive, std::string_view archive_name,
                                            const fs::path& staging_dir, std::uint64_t max_unpacked_bytes) {
  Format format;
  // The match is case-sensitive and on the full ending: ".ZIP" and ".tgz" are both unsupported.
  if (archive_name.ends_with(".zip")) {
    format = Format::zip;
  } else if (archive_name.ends_with(".tar.gz")) {
    format = Format::tar_gz;
  } else {
    return std::unexpected(
        config_error(fmt::format("unsupported Korvella archive format `{}`", archive_name)));
  }
  TRY_ASSIGN(const ArchiveFunctions* const la, archive_functions(format));
  TRY_ASSIGN(ArchiveReader reader, open_reader(*la, archive, format));

  StagedNames staged;
  UnpackBudget budget(max_unpacked_bytes);
  struct archive_entry* entry = nullptr;
  for (bool first = true;; first = false) {
    TRY_ASSIGN(const bool more, next_entry(*la, reader.get(), format, first, entry));
    if (!more) break;
    // libarchive also accepts a tar with no compression when only gzip was enabled, so the filter
    // actually used is checked. It is known once the first header has been read and holds for the
    // whole stream, so one look is enough.
    if (first && format == Format::tar_gz && la->filter_code(reader.get(), 0) != ARCHIVE_FILTER_GZIP)
      return std::unexpected(config_error("could not read tar archive: the data is not gzip-compressed"));
    TRY_ASSIGN(const std::optional<std::string_view> name,
               judge_entry(*la, reader.get(), entry, format, budget));
    if (name) TRY(stage_entry(*la, reader.get(), *name, staging_dir, staged, budget));
  }
  // The set may be empty or lack a program: install_release_binaries checks that both are there.
  return staged;
}

}  // namespace korvella::core::update
