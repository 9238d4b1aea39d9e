#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"

// The key epochs of each shared resource this machine made or opened, as the
// file `advanced-key-epochs` holds them: a fingerprint of each key (a keyed
// digest that tells nothing about the key) with its epoch. Every epoch's key is
// minted fresh, so a key that turns up again under another epoch is an old key
// served as a new one, for whoever held it then to read what is sealed under
// it; and an epoch this machine advanced to cannot silently go missing.
//
//   <task|project>:<id> <epoch> <fingerprint> made|seen
//   <id> <epoch> <fingerprint>                        an advance, as earlier builds wrote it
namespace korvella::core::trust {

struct LedgerKey {
  std::string kind;  // "task" or "project"; empty on a line of an earlier build, which named the id alone
  std::string resource_id;
  std::uint8_t epoch = 0;
  std::string fingerprint;
  bool made = false;  // made here (a first share, an advance); else opened
};

class KeyLedger {
 public:
  // The keys of one resource, in file order; a line without a kind counts for
  // every kind of that id (ids are unique across kinds).
  std::vector<const LedgerKey*> of(std::string_view kind, std::string_view resource_id) const;
  // Whether exactly this key at this epoch is noted, made or not.
  bool holds(const LedgerKey& key) const;
  // Notes a key; one already held is only marked made when `key` is. True
  // when anything changed.
  bool add(LedgerKey key);

  const std::vector<LedgerKey>& keys() const { return m_keys; }

 private:
  std::vector<LedgerKey> m_keys;
  std::map<std::string, std::vector<std::size_t>, std::less<>> m_by_id;
};

[[nodiscard]] Result<KeyLedger> read_key_ledger(const std::filesystem::path& path, std::string_view text);
std::string write_key_ledger(const KeyLedger& ledger);

// Whether a fingerprint reads as one: 16 pairs of lower-case hexadecimal
// digits separated by ":".
bool is_key_fingerprint(std::string_view text);

}  // namespace korvella::core::trust
