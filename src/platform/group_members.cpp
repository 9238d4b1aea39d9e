#include "platform/group_members.hpp"

#include <fmt/format.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <expected>
#include <mutex>
#include <vector>

#include "platform/system_error.hpp"

namespace korvella::platform {
namespace {

// The first size tried for an entry's strings; grown while the call says
// ERANGE (a group with many members).
constexpr std::size_t k_first_entry_buffer = 4096;

// Root can write the directory whatever its group, as it can own the parents
// the check already lets pass: a group it shares with the user (its own
// primary group, on most systems) opens the directory to nobody else.
bool harmless_account(uid_t account, uid_t owner) {
  return account == owner || account == ::geteuid() || account == 0;
}

// A reentrant lookup into a buffer that grows until the entry fits: the error
// number of the call (0 with `found` null: no such entry).
template <class Entry, class Lookup>
int look_up_entry(Entry& entry, Entry*& found, std::vector<char>& buffer, Lookup lookup) {
  buffer.resize(k_first_entry_buffer);
  while (true) {
    const int error_number = lookup(&entry, buffer.data(), buffer.size(), &found);
    if (error_number != ERANGE) return error_number;
    buffer.resize(buffer.size() * 2);
  }
}

// A listed member that is no account, or another account than the two harmless ones.
std::optional<std::string> other_member(const group& entry, uid_t owner) {
  for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) {
    passwd account{};
    passwd* found = nullptr;
    std::vector<char> buffer;
    const int error_number = look_up_entry(account, found, buffer,
                                           [&](passwd* out, char* text, std::size_t size, passwd** result) {
                                             return ::getpwnam_r(*member, out, text, size, result);
                                           });
    if (error_number != 0 || found == nullptr || !harmless_account(account.pw_uid, owner))
      return std::string(*member);
  }
  return std::nullopt;
}

// The account walk shares one cursor in the C library; two threads walking at
// once would each see part of the accounts.
std::mutex g_account_walk;

// Another account whose primary group this is; an error number when the
// accounts could not be walked through.
std::expected<std::optional<std::string>, int> other_primary_account(gid_t group_id, uid_t owner) {
  const std::lock_guard<std::mutex> walking(g_account_walk);
  ::setpwent();
  std::optional<std::string> other;
  int error_number = 0;
  std::vector<char> buffer;
  while (true) {
    passwd account{};
    passwd* found = nullptr;
    error_number =
        look_up_entry(account, found, buffer, [](passwd* out, char* text, std::size_t size, passwd** result) {
          return ::getpwent_r(out, text, size, result);
        });
    if (error_number != 0 || found == nullptr) break;
    if (account.pw_gid == group_id && !harmless_account(account.pw_uid, owner)) {
      other = account.pw_name;
      break;
    }
  }
  ::endpwent();
  // The end of the accounts reads as ENOENT.
  if (!other && error_number != 0 && error_number != ENOENT) return std::unexpected(error_number);
  return other;
}

}  // namespace

std::optional<std::string> group_open_to_others(gid_t group_id, uid_t owner) {
  group entry{};
  group* found = nullptr;
  std::vector<char> buffer;
  const int error_number =
      look_up_entry(entry, found, buffer, [&](group* out, char* text, std::size_t size, group** result) {
        return ::getgrgid_r(group_id, out, text, size, result);
      });
  if (error_number != 0)
    return fmt::format("can be written by the group of gid {}, whose entry could not be read ({})", group_id,
                       system_error_text(error_number));
  if (found == nullptr)
    return fmt::format(
        "can be written by the group of gid {}, which the system's group database does not name", group_id);
  const std::string name = entry.gr_name;
  if (auto member = other_member(entry, owner))
    return fmt::format("can be written by the group {}, of which {} is a member too", name, *member);
  auto primary = other_primary_account(group_id, owner);
  if (!primary)
    return fmt::format("can be written by the group {}, whose accounts could not be read ({})", name,
                       system_error_text(primary.error()));
  if (*primary)
    return fmt::format("can be written by the group {}, which is also the primary group of {}", name,
                       **primary);
  return std::nullopt;
}

}  // namespace korvella::platform
