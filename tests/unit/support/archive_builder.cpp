/*
 * Builds archives in memory with libarchive, from a kind and a list of entries that may be files,
 * folders or links. The writer gets its format first, is then opened on a fixed buffer, takes the
 * entries in the order given and is closed before the buffer is cut to the bytes used. Failed
 * steps are reported as test expectations and do not stop the build.
 */
#include "support/archive_builder.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <memory>

namespace korvella::testing {
namespace {

int set_format(struct archive* writer, ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::tar_gz:
      if (archive_write_add_filter_gzip(writer) != ARCHIVE_OK) return ARCHIVE_FATAL;
      return archive_write_set_format_pax_restricted(writer);
    case ArchiveKind::plain_tar:
      return archive_write_set_format_pax_restricted(writer);
    case ArchiveKind::zip:
      return archive_write_set_format_zip(writer);
    case ArchiveKind::encrypted_zip:
      if (archive_write_set_format_zip(writer) != ARCHIVE_OK) return ARCHIVE_FATAL;
      // The option belongs to the zip format, so the format has to be set before it.
      if (archive_write_set_options(writer, "zip:encryption=zipcrypt") != ARCHIVE_OK) return ARCHIVE_FATAL;
      return archive_write_set_passphrase(writer, "secret");
  }
  return ARCHIVE_FATAL;
}

void fill_entry(struct archive_entry* entry, const ArchiveEntry& e) {
  archive_entry_set_pathname(entry, e.path.c_str());
  archive_entry_set_perm(entry, 0755);
  switch (e.type) {
    case ArchiveEntry::Type::file:
      archive_entry_set_filetype(entry, AE_IFREG);
      // The size goes into the entry's header, so it must be known before the header is written.
      archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
      break;
    case ArchiveEntry::Type::folder:
      archive_entry_set_filetype(entry, AE_IFDIR);
      break;
    case ArchiveEntry::Type::symlink:
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, e.link_target.c_str());
      break;
    case ArchiveEntry::Type::hardlink:
      // A hard link is a regular entry that names its target; no size is set, as no data follows.
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_hardlink(entry, e.link_target.c_str());
      break;
  }
}

}  // namespace

Bytes build_archive(ArchiveKind kind, const std::vector<ArchiveEntry>& entries) {
  std::unique_ptr<struct archive, decltype(&archive_write_free)> writer(archive_write_new(),
                                                                        &archive_write_free);
  std::size_t capacity = 1 << 16;
  // The buffer cannot grow while writing, so it is sized generously: 64 KiB, plus twice the data
  // and 4096 bytes per entry. One file of 1000 bytes gives 65536 + 2000 + 4096 = 71632.
  for (const auto& e : entries) capacity += e.data.size() * 2 + 4096;
  Bytes out(capacity);
  std::size_t used = 0;
  EXPECT_EQ(set_format(writer.get(), kind), ARCHIVE_OK) << archive_error_string(writer.get());
  EXPECT_EQ(archive_write_open_memory(writer.get(), out.data(), out.size(), &used), ARCHIVE_OK);
  for (const auto& e : entries) {
    // A fresh entry each time, so no link target or size carries over from the one before.
    std::unique_ptr<struct archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                               &archive_entry_free);
    fill_entry(entry.get(), e);
    EXPECT_EQ(archive_write_header(writer.get(), entry.get()), ARCHIVE_OK)
        << archive_error_string(writer.get());
    // Folders, links and empty files are complete with their header.
    if (e.type == ArchiveEntry::Type::file && !e.data.empty()) {
      EXPECT_EQ(archive_write_data(writer.get(), e.data.data(), e.data.size()),
                static_cast<la_ssize_t>(e.data.size()));
    }
  }
  // Closing writes the end of the archive, so used is final only after it. Shrinking the buffer
  // has to wait until then, as the writer still points into it.
  EXPECT_EQ(archive_write_close(writer.get()), ARCHIVE_OK) << archive_error_string(writer.get());
  out.resize(used);
  return out;
}

}  // namespace korvella::testing
