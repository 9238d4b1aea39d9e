#include "core/trust/key_ledger.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/decimal.hpp"
#include "base/try.hpp"
#include "core/trust/trust_files.hpp"
#include "core/trust/trust_lines.hpp"

namespace korvella::core::trust {
namespace {

constexpr std::string_view k_ledger_comment =
    "The key epochs of each shared resource this device made or opened: <task|project>:<id>, the\n"
    "epoch, a fingerprint of its key, and \"made\" (a share or an advance made here) or \"seen\". A key\n"
    "the service later serves under another epoch, or another key at an epoch made here, is refused.\n"
    "Lines of an id, an epoch and a fingerprint alone are advances noted by earlier versions.";

bool same_key_at_epoch(const LedgerKey& a, const LedgerKey& b) {
  return a.resource_id == b.resource_id && a.epoch == b.epoch && a.fingerprint == b.fingerprint &&
         (a.kind == b.kind || a.kind.empty() || b.kind.empty());
}

Result<LedgerKey> read_ledger_line(const std::filesystem::path& path, const TrustLine& line) {
  const auto damaged = [&](std::string_view why) {
    return std::unexpected(damaged_trust_line(path, line.number, why));
  };
  const auto& fields = line.fields;
  LedgerKey key;
  if (fields.size() == 3) {
    key.resource_id = std::string(fields[0]);
    key.made = true;
  } else if (fields.size() == 4) {
    const std::size_t colon = fields[0].find(':');
    key.kind = std::string(fields[0].substr(0, colon));
    if (colon == std::string_view::npos || (key.kind != "task" && key.kind != "project"))
      return damaged("a resource is written task:<id> or project:<id>");
    key.resource_id = std::string(fields[0].substr(colon + 1));
    if (fields[3] != "made" && fields[3] != "seen") return damaged("the last field is made or seen");
    key.made = fields[3] == "made";
  } else {
    return damaged("a key epoch line has three or four fields");
  }
  if (!is_trust_id(key.resource_id)) return damaged("the resource is not an id");
  const auto epoch = parse_decimal_integer<std::uint8_t>(fields[1]);
  if (!epoch) return damaged("the epoch is not a number from 0 to 255");
  key.epoch = *epoch;
  if (!is_key_fingerprint(fields[2])) return damaged("the fingerprint is not one");
  key.fingerprint = std::string(fields[2]);
  return key;
}

}  // namespace

std::vector<const LedgerKey*> KeyLedger::of(std::string_view kind, std::string_view resource_id) const {
  std::vector<const LedgerKey*> found;
  const auto it = m_by_id.find(resource_id);
  if (it == m_by_id.end()) return found;
  for (const std::size_t at : it->second) {
    const LedgerKey& key = m_keys[at];
    if (key.kind.empty() || key.kind == kind) found.push_back(&key);
  }
  return found;
}

bool KeyLedger::holds(const LedgerKey& key) const {
  return std::ranges::any_of(of(key.kind, key.resource_id),
                             [&](const LedgerKey* held) { return same_key_at_epoch(*held, key); });
}

bool KeyLedger::add(LedgerKey key) {
  auto& at = m_by_id[key.resource_id];
  for (const std::size_t index : at) {
    LedgerKey& held = m_keys[index];
    if (!same_key_at_epoch(held, key)) continue;
    if (!key.made || held.made) return false;
    held.made = true;
    return true;
  }
  at.push_back(m_keys.size());
  m_keys.push_back(std::move(key));
  return true;
}

Result<KeyLedger> read_key_ledger(const std::filesystem::path& path, std::string_view text) {
  TRY_ASSIGN(const auto lines, read_trust_lines(path, text));
  KeyLedger ledger;
  for (const auto& line : lines) {
    TRY_ASSIGN(LedgerKey key, read_ledger_line(path, line));
    ledger.add(std::move(key));
  }
  return ledger;
}

std::string write_key_ledger(const KeyLedger& ledger) {
  std::vector<std::vector<std::string>> entries;
  for (const auto& key : ledger.keys()) {
    if (key.kind.empty()) {
      entries.push_back({key.resource_id, std::to_string(key.epoch), key.fingerprint});
    } else {
      entries.push_back({fmt::format("{}:{}", key.kind, key.resource_id), std::to_string(key.epoch),
                         key.fingerprint, key.made ? "made" : "seen"});
    }
  }
  return write_trust_lines(k_ledger_comment, entries);
}

bool is_key_fingerprint(std::string_view text) {
  constexpr std::size_t k_pairs = 16;
  if (text.size() != k_pairs * 3 - 1) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool separator = i % 3 == 2;
    if (separator ? c != ':' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace korvella::core::trust
