/*
 * Takes the place of the platform's credential store in tests, with the entries in a map sorted by
 * service and user. Code under test uses the overridden calls, which log first and may then
 * refuse. The test itself arranges and inspects entries through calls that do neither, so it can
 * set up a damaged state without disturbing the log it compares later.
 */
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/credential_store.hpp"

namespace korvella::testing {

// An in-memory store that logs every call ("read user", "write user",
// "delete user", "list service") and can be told to refuse writes or
// deletions of some users, or every listing.
class RecordingStore final : public platform::CredentialStore {
 public:
  // Reads cannot be refused. A missing entry is a success that holds no value, not an error.
  platform::StoreResult<std::optional<SecretString>> read(std::string_view service,
                                                          std::string_view user) override {
    log.push_back("read " + std::string(user));
    const auto it = m_entries.find(key(service, user));
    if (it == m_entries.end()) return std::optional<SecretString>{};
    return std::optional<SecretString>(SecretString(it->second));
  }
  platform::StoreResult<void> write(std::string_view service, std::string_view user,
                                    std::string_view text) override {
    // Logged before the refusal is looked up, so refused attempts appear in the log as well; the
    // old text then stays.
    log.push_back("write " + std::string(user));
    if (refuse_writes.contains(std::string(user))) return refused();
    m_entries[key(service, user)] = std::string(text);
    return {};
  }
  platform::StoreResult<void> erase(std::string_view service, std::string_view user) override {
    log.push_back("delete " + std::string(user));
    if (refuse_deletes.contains(std::string(user))) return refused();
    // Erasing an entry that does not exist changes nothing and succeeds.
    m_entries.erase(key(service, user));
    return {};
  }

  platform::StoreResult<std::vector<std::string>> users(std::string_view service) override {
    log.push_back("list " + std::string(service));
    if (refuse_listing) return refused();
    std::vector<std::string> found;
    // Inside this loop key is the map's key and hides the static function of that name.
    for (const auto& [key, text] : m_entries) {
      if (key.first == service) found.push_back(key.second);
    }
    return found;
  }

  std::string name() const override { return "recording store"; }

  // No value means no entry; an entry with empty text gives an empty string instead.
  std::optional<std::string> text(std::string_view service, std::string_view user) const {
    const auto it = m_entries.find(key(service, user));
    if (it == m_entries.end()) return std::nullopt;
    return it->second;
  }
  void put(std::string_view service, std::string_view user, std::string_view text) {
    m_entries[key(service, user)] = std::string(text);
  }
  void drop(std::string_view service, std::string_view user) { m_entries.erase(key(service, user)); }

  std::vector<std::string> log;
  // Matched by user name alone, so a name listed here is refused under every service.
  std::set<std::string> refuse_writes;
  std::set<std::string> refuse_deletes;
  bool refuse_listing = false;

 private:
  using Key = std::pair<std::string, std::string>;
  // A pair keeps the two parts apart: "a" with "bc" and "ab" with "c" stay different entries.
  static Key key(std::string_view service, std::string_view user) {
    return {std::string(service), std::string(user)};
  }
  static std::unexpected<platform::StoreError> refused() {
    return std::unexpected(platform::StoreError{platform::StoreError::Kind::failure, "store refused"});
  }
  std::map<Key, std::string> m_entries;
};

}  // namespace korvella::testing
