#pragma once

#include <bitset>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/cli_error.hpp"

// The key epochs of each shared resource this machine made or opened, as the
// file `advanced-key-epochs` holds them: a fingerprint of each key (a keyed
// digest that tells nothing about the key) with its epoch. An epoch's key never
// changes and every epoch's key is minted fresh, so another key at an epoch
// noted here, or a key that turns up again under another epoch, is a key the
// service chose or an old key served as a new one; and an epoch noted here
// cannot silently go missing. So a resource has one entry per epoch, 256 at
// most.
//
//   <task|project>:<id> <epoch> <fingerprint> made|seen
//   <id> <epoch> <fingerprint>                        an advance, as earlier builds wrote it
namespace korvella::core::trust {

// A key to note.
struct LedgerKey {
  std::string kind;  // "task" or "project"; empty on a line of an earlier build, which named the id alone
  std::string resource_id;
  std::uint8_t epoch = 0;
  std::string fingerprint;
  bool made = false;  // made here (a first share, an advance); else opened
};

// A key the ledger holds, its texts held by the ledger: the file is read
// once per command and holds up to 256 lines of every resource shared, so no
// line is copied apart.
struct HeldKey {
  std::string_view kind;
  std::string_view resource_id;
  std::uint8_t epoch = 0;
  std::string_view fingerprint;
  bool made = false;
  std::uint32_t line = 0;  // in the file read, 1-based; 0 for a key noted since
};

// A line that gave an epoch of a resource a second key, as earlier builds
// wrote them: the epoch's key is that of its first line, and this one is
// dropped when the file is next written.
struct DroppedLedgerKey {
  std::size_t line = 0;       // 1-based
  std::size_t kept_line = 0;  // the first line of that epoch
  LedgerKey key;
};

class KeyLedger {
 public:
  KeyLedger() = default;
  KeyLedger(KeyLedger&&) noexcept = default;
  KeyLedger& operator=(KeyLedger&&) noexcept = default;
  KeyLedger(const KeyLedger&) = delete;  // its keys view texts it holds
  KeyLedger& operator=(const KeyLedger&) = delete;

  // The keys of one resource, one per epoch, in file order; a line without a
  // kind counts for every kind of that id (ids are unique across kinds). What
  // `of` and `at` give stays valid until the next `add`.
  std::vector<const HeldKey*> of(std::string_view kind, std::string_view resource_id) const;
  // The key noted at this epoch of the resource, if any.
  const HeldKey* at(std::string_view kind, std::string_view resource_id, std::uint8_t epoch) const;
  // Whether exactly this key at this epoch is noted, made or not.
  bool holds(const LedgerKey& key) const;
  // Every key noted under this fingerprint, of any resource and epoch, in
  // file order. A command that asks often indexes the ledger by fingerprint
  // once, so that each later asking costs a lookup.
  std::vector<const HeldKey*> holding(std::string_view fingerprint) const;
  // Notes a key at an epoch without one; the key already held there is only
  // marked made when `key` is. Another key at its epoch changes nothing (the
  // checks refuse it before it is noted), unless `key` was made here: it is
  // noted once the service took it at that epoch, so the key noted there
  // before is not the epoch's. True when anything changed.
  bool add(LedgerKey key);
  // Whether the file read holds a key at that epoch of the resource (what a
  // new line cannot be added for).
  bool read_from_file(const LedgerKey& key) const;

  const std::vector<HeldKey>& keys() const { return m_keys; }
  const std::vector<DroppedLedgerKey>& dropped() const { return m_dropped; }

 private:
  friend Result<KeyLedger> read_key_ledger(const std::filesystem::path& path,
                                           std::shared_ptr<const void> holder, std::string_view text);

  // The keys of one id, and which epochs they hold: most lines read name an
  // epoch not seen yet, which the bits tell without going through the keys.
  struct Resource {
    std::vector<std::uint32_t> keys;
    std::bitset<256> epochs;
  };

  Resource& resource(std::string_view resource_id);
  std::optional<std::size_t> index_at(const Resource& resource, std::string_view kind,
                                      std::uint8_t epoch) const;
  std::optional<std::size_t> index_at(std::string_view kind, std::string_view resource_id,
                                      std::uint8_t epoch) const;
  void append(Resource& resource, HeldKey key);
  std::string_view keep(std::string text);

  std::shared_ptr<const void> m_source;   // what holds the text read
  std::deque<std::string> m_noted_texts;  // the texts of keys noted since: a deque, so views stay
  std::vector<HeldKey> m_keys;
  std::unordered_map<std::string_view, Resource> m_by_id;  // the ids view the keys' texts
  std::vector<DroppedLedgerKey> m_dropped;
  // A digest of each fingerprint with its key, sorted, for the keys before
  // `m_indexed` (none until `holding` was asked often enough); the keys noted
  // after it are gone through one by one.
  mutable std::vector<std::pair<std::size_t, std::uint32_t>> m_by_fingerprint;
  mutable std::size_t m_indexed = 0;
  mutable std::size_t m_lookups = 0;
};

[[nodiscard]] Result<KeyLedger> read_key_ledger(const std::filesystem::path& path, std::string text);
// The same, of a text that `holder` keeps, which the ledger keeps for as long as it lives.
[[nodiscard]] Result<KeyLedger> read_key_ledger(const std::filesystem::path& path,
                                                std::shared_ptr<const void> holder, std::string_view text);
// The file's text: every key held, dropped lines left out.
std::string write_key_ledger(const KeyLedger& ledger);
// The lines of these keys alone, as the file holds them.
std::string key_ledger_lines(std::span<const LedgerKey> keys);
// The line of one key held, without its line feed.
std::string key_ledger_line(const HeldKey& key);

// Whether a fingerprint reads as one: 16 pairs of lower-case hexadecimal
// digits separated by ":".
bool is_key_fingerprint(std::string_view text);

}  // namespace korvella::core::trust
