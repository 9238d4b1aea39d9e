#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/credential_store.hpp"

namespace korvella::session::testing {

// An in-memory store that logs every call ("read user", "write user",
// "delete user") and can be told to refuse writes or deletions of some users.
class RecordingStore final : public platform::CredentialStore {
 public:
  std::expected<crypto::SecretString, platform::StoreError> read(std::string_view service,
                                                                 std::string_view user) override {
    log.push_back("read " + std::string(user));
    return m_inner.read(service, user);
  }
  std::expected<void, platform::StoreError> write(std::string_view service, std::string_view user,
                                                  std::string_view text) override {
    log.push_back("write " + std::string(user));
    if (refuse_writes.contains(std::string(user))) return refused();
    return m_inner.write(service, user, text);
  }
  std::expected<void, platform::StoreError> remove(std::string_view service, std::string_view user) override {
    log.push_back("delete " + std::string(user));
    if (refuse_deletes.contains(std::string(user))) return refused();
    return m_inner.remove(service, user);
  }

  std::optional<std::string> text(std::string_view service, std::string_view user) {
    auto value = m_inner.read(service, user);
    if (!value) return std::nullopt;
    return std::string(value->view());
  }
  void put(std::string_view service, std::string_view user, std::string_view text) {
    (void)m_inner.write(service, user, text);
  }

  std::vector<std::string> log;
  std::set<std::string> refuse_writes;
  std::set<std::string> refuse_deletes;

 private:
  static std::unexpected<platform::StoreError> refused() {
    return std::unexpected(platform::StoreError{platform::StoreFailure::other, "store refused"});
  }
  platform::InMemoryCredentialStore m_inner;
};

}  // namespace korvella::session::testing
