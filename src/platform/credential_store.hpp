#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.hpp"

namespace korvella::platform {

// Why a credential-store call failed. A missing entry is not a failure: reads
// answer none and deletions succeed.
struct StoreError {
  enum class Kind {
    unavailable,  // no store to talk to: "Couldn't access platform secure storage: {}"
    failure,      // the store answered with an error: "Platform secure storage failure: {}"
  };
  Kind kind;
  std::string message;  // the full text, ready to go into a CliError
};

template <class T>
using StoreResult = std::expected<T, StoreError>;

StoreError store_unavailable(std::string_view detail);
StoreError store_failure(std::string_view detail);

// Entries addressed by a service name and a user name, each holding one secret
// text. Writes replace the whole entry.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  virtual StoreResult<std::optional<SecretString>> read(std::string_view service, std::string_view user) = 0;
  virtual StoreResult<void> write(std::string_view service, std::string_view user,
                                  std::string_view secret) = 0;
  // Deleting an entry that does not exist succeeds.
  virtual StoreResult<void> erase(std::string_view service, std::string_view user) = 0;
  // The user names of the service's entries, as far as this store can name
  // them: a store that finds an entry only by its names knows those it
  // recorded (none of the entries an earlier build wrote). Others may exist.
  virtual StoreResult<std::vector<std::string>> users(std::string_view /*service*/) {
    return std::vector<std::string>();
  }
  // Whether a write could be kept, asked before work whose result a write
  // keeps: a store in files checks the folder it would write into.
  virtual StoreResult<void> check_writable() { return {}; }

  // Where the entries are kept, as messages name it ("Password stored in {}").
  virtual std::string location() const { return "the OS keychain"; }
  // Which store this is, for a message that says it could not be read: the
  // kind, and for the file store its folder ("Secret Service").
  virtual std::string name() const = 0;
};

}  // namespace korvella::platform
