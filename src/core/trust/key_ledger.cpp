#include "core/trust/key_ledger.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "base/decimal.hpp"
#include "base/try.hpp"
#include "core/trust/trust_files.hpp"
#include "core/trust/trust_lines.hpp"

namespace korvella::core::trust {
namespace {

constexpr std::string_view k_ledger_comment =
    "The key epochs of each shared resource this device made or opened: <task|project>:<id>, the\n"
    "epoch, a fingerprint of its key, and \"made\" (a share or an advance made here) or \"seen\". A key\n"
    "the service later serves under another epoch, or another key at an epoch noted here, is refused.\n"
    "Lines of an id, an epoch and a fingerprint alone are advances noted by earlier versions.";

bool same_kind(std::string_view a, std::string_view b) { return a == b || a.empty() || b.empty(); }

// The key of one line, its texts viewing the line. `valid_id` is an id read
// as one already, which need not be checked again.
Result<HeldKey> read_ledger_line(const std::filesystem::path& path, std::size_t number,
                                 std::span<const std::string_view> fields, std::string_view valid_id) {
  const auto damaged = [&](std::string_view why) {
    return std::unexpected(damaged_trust_line(path, number, why));
  };
  HeldKey key;
  if (fields.size() == 3) {
    key.resource_id = fields[0];
    key.made = true;
  } else if (fields.size() == 4) {
    const std::size_t colon = fields[0].find(':');
    key.kind = fields[0].substr(0, colon);
    if (colon == std::string_view::npos || (key.kind != "task" && key.kind != "project"))
      return damaged("a resource is written task:<id> or project:<id>");
    key.resource_id = fields[0].substr(colon + 1);
    if (fields[3] != "made" && fields[3] != "seen") return damaged("the last field is made or seen");
    key.made = fields[3] == "made";
  } else {
    return damaged("a key epoch line has three or four fields");
  }
  if (key.resource_id != valid_id && !is_trust_id(key.resource_id))
    return damaged("the resource is not an id");
  const auto epoch = parse_decimal_integer<std::uint8_t>(fields[1]);
  if (!epoch) return damaged("the epoch is not a number from 0 to 255");
  key.epoch = *epoch;
  if (!is_key_fingerprint(fields[2])) return damaged("the fingerprint is not one");
  key.fingerprint = fields[2];
  return key;
}

constexpr std::uint64_t k_ones = 0x0101010101010101ULL;
constexpr std::uint64_t k_highs = 0x8080808080808080ULL;
constexpr std::uint64_t k_lows = 0x7f7f7f7f7f7f7f7fULL;

// The high bit of every byte of the word that is zero, and of no other.
std::uint64_t zero_bytes(std::uint64_t word) { return ~(((word & k_lows) + k_lows) | word | k_lows); }

// Whether the word holds a control character, DEL or a byte above ASCII: a
// word holds a byte below n exactly when (word - n in each byte) & ~word keeps
// a high bit.
bool holds_other_than_printable(std::uint64_t word) {
  return ((word & k_highs) | ((word - k_ones * 0x20) & ~word & k_highs) |
          zero_bytes(word ^ (k_ones * 0x7f))) != 0;
}

// The fields of a line of printable ASCII and single spaces, found eight
// bytes at a time, up to `fields.size()` of them; the count may be one more,
// to tell a line of too many. None for any other line, which the common
// reader of the trust files then words.
template <std::size_t N>
std::optional<std::size_t> plain_fields(std::string_view line, std::array<std::string_view, N>& fields) {
  std::size_t count = 0;
  std::size_t from = 0;
  const auto field_ends_at = [&](std::size_t space) {
    if (space == from) return false;  // a space at the start, or two in a row
    if (count < N) fields[count] = line.substr(from, space - from);
    ++count;
    from = space + 1;
    return true;
  };
  std::size_t at = 0;
  for (; at + sizeof(std::uint64_t) <= line.size(); at += sizeof(std::uint64_t)) {
    std::uint64_t word;
    std::memcpy(&word, line.data() + at, sizeof word);
    if (holds_other_than_printable(word)) return std::nullopt;
    for (std::uint64_t spaces = zero_bytes(word ^ (k_ones * ' ')); spaces != 0; spaces &= spaces - 1) {
      if (!field_ends_at(at + static_cast<std::size_t>(std::countr_zero(spaces)) / 8)) return std::nullopt;
    }
  }
  for (; at < line.size(); ++at) {
    const char c = line[at];
    if (c < 0x20 || c >= 0x7f) return std::nullopt;
    if (c == ' ' && !field_ends_at(at)) return std::nullopt;
  }
  if (!field_ends_at(line.size())) return std::nullopt;  // a space at the end
  return std::min(count, N);
}

// Every key line of the text, given to `take` with its number, read by the
// rules of the trust files (trust_lines.hpp) but without their general
// reader: the ledger holds up to 256 lines of every resource shared, read
// whole each command.
template <class Take>
Result<void> each_ledger_line(const std::filesystem::path& path, std::string_view text, Take&& take) {
  std::array<std::string_view, 5> fields;  // one more than a line may hold, to tell it
  std::string_view valid_id;
  std::size_t number = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    // No line feed after it: lines are added at the end of the file, and this
    // one is still being written (or a crash cut it). It counts once it reads.
    const bool unfinished = end == text.size();
    at = end + 1;
    ++number;
    if (line.empty() || line.front() == '#') continue;
    const auto count = plain_fields(line, fields);
    if (!count) {
      if (const auto fault = trust_line_fault(line); !fault.empty()) {
        if (unfinished) break;
        return std::unexpected(damaged_trust_line(path, number, fmt::format("it holds {}", fault)));
      }
    }
    auto read = read_ledger_line(path, number, std::span(fields.data(), count.value_or(0)), valid_id);
    if (!read && unfinished) break;
    TRY_ASSIGN(HeldKey key, std::move(read));
    valid_id = key.resource_id;
    key.line = static_cast<std::uint32_t>(number);
    take(key);
  }
  return {};
}

LedgerKey owned(const HeldKey& key) {
  return {std::string(key.kind), std::string(key.resource_id), key.epoch, std::string(key.fingerprint),
          key.made};
}

template <class Key>
void append_line(std::string& text, const Key& key) {
  if (!key.kind.empty()) text.append(key.kind).append(":");
  text.append(key.resource_id)
      .append(" ")
      .append(std::to_string(key.epoch))
      .append(" ")
      .append(key.fingerprint);
  if (!key.kind.empty()) text.append(key.made ? " made" : " seen");
  text.append("\n");
}

// A line is a kind, an id (36 characters for the service's), an epoch, a fingerprint of 47 and a mark.
constexpr std::size_t k_line_room = 104;

}  // namespace

std::vector<const HeldKey*> KeyLedger::of(std::string_view kind, std::string_view resource_id) const {
  std::vector<const HeldKey*> found;
  const auto it = m_by_id.find(resource_id);
  if (it == m_by_id.end()) return found;
  for (const std::uint32_t at : it->second.keys) {
    const HeldKey& key = m_keys[at];
    if (same_kind(key.kind, kind)) found.push_back(&key);
  }
  return found;
}

const HeldKey* KeyLedger::at(std::string_view kind, std::string_view resource_id, std::uint8_t epoch) const {
  const auto index = index_at(kind, resource_id, epoch);
  return index ? &m_keys[*index] : nullptr;
}

KeyLedger::Resource& KeyLedger::resource(std::string_view resource_id) { return m_by_id[resource_id]; }

std::optional<std::size_t> KeyLedger::index_at(const Resource& resource, std::string_view kind,
                                               std::uint8_t epoch) const {
  if (!resource.epochs[epoch]) return std::nullopt;
  for (const std::uint32_t at : resource.keys) {
    const HeldKey& key = m_keys[at];
    if (key.epoch == epoch && same_kind(key.kind, kind)) return at;
  }
  return std::nullopt;
}

std::optional<std::size_t> KeyLedger::index_at(std::string_view kind, std::string_view resource_id,
                                               std::uint8_t epoch) const {
  const auto it = m_by_id.find(resource_id);
  if (it == m_by_id.end()) return std::nullopt;
  return index_at(it->second, kind, epoch);
}

bool KeyLedger::read_from_file(const LedgerKey& key) const {
  const auto index = index_at(key.kind, key.resource_id, key.epoch);
  return index && m_keys[*index].line != 0;
}

std::vector<const HeldKey*> KeyLedger::holding(std::string_view fingerprint) const {
  std::vector<const HeldKey*> found;
  // A few lookups go through the keys (a command meets few keys it has not
  // noted); many pay for an index once.
  constexpr std::size_t k_lookups_before_index = 16;
  if (m_indexed == 0 && ++m_lookups < k_lookups_before_index) {
    for (const HeldKey& key : m_keys)
      if (key.fingerprint == fingerprint) found.push_back(&key);
    return found;
  }
  const std::hash<std::string_view> digest;
  if (m_indexed == 0) {
    m_by_fingerprint.clear();
    m_by_fingerprint.reserve(m_keys.size());
    for (std::uint32_t at = 0; at < m_keys.size(); ++at)
      m_by_fingerprint.emplace_back(digest(m_keys[at].fingerprint), at);
    std::ranges::sort(m_by_fingerprint);
    m_indexed = m_keys.size();
  }
  const auto [first, last] = std::ranges::equal_range(m_by_fingerprint, digest(fingerprint), {},
                                                      &std::pair<std::size_t, std::uint32_t>::first);
  for (auto it = first; it != last; ++it)
    if (m_keys[it->second].fingerprint == fingerprint) found.push_back(&m_keys[it->second]);
  std::ranges::sort(found);  // file order: the keys are held in it
  for (std::size_t at = m_indexed; at < m_keys.size(); ++at)
    if (m_keys[at].fingerprint == fingerprint) found.push_back(&m_keys[at]);
  return found;
}

bool KeyLedger::holds(const LedgerKey& key) const {
  const HeldKey* held = at(key.kind, key.resource_id, key.epoch);
  return held != nullptr && held->fingerprint == key.fingerprint;
}

std::string_view KeyLedger::keep(std::string text) { return m_noted_texts.emplace_back(std::move(text)); }

bool KeyLedger::add(LedgerKey key) {
  if (const auto held = index_at(key.kind, key.resource_id, key.epoch)) {
    HeldKey& kept = m_keys[*held];
    if (!key.made || (kept.made && kept.fingerprint == key.fingerprint)) return false;
    kept.made = true;
    if (kept.fingerprint != key.fingerprint) {
      kept.fingerprint = keep(std::move(key.fingerprint));
      m_indexed = 0;  // indexed under the key it held before
    }
    return true;
  }
  const std::string_view id = keep(std::move(key.resource_id));
  const std::string_view kind = key.kind.empty() ? std::string_view() : keep(std::move(key.kind));
  append(resource(id), {kind, id, key.epoch, keep(std::move(key.fingerprint)), key.made});
  return true;
}

void KeyLedger::append(Resource& resource, HeldKey key) {
  resource.keys.push_back(static_cast<std::uint32_t>(m_keys.size()));
  resource.epochs.set(key.epoch);
  m_keys.push_back(key);
}

Result<KeyLedger> read_key_ledger(const std::filesystem::path& path, std::string text) {
  auto held = std::make_shared<const std::string>(std::move(text));
  const std::string_view view = *held;
  return read_key_ledger(path, std::move(held), view);
}

Result<KeyLedger> read_key_ledger(const std::filesystem::path& path, std::shared_ptr<const void> holder,
                                  std::string_view text) {
  KeyLedger ledger;
  ledger.m_source = std::move(holder);
  // A key line is some 100 bytes: room for them all at once.
  ledger.m_keys.reserve(text.size() / 80 + 1);
  // The lines of one resource mostly follow each other (a ring is noted at
  // once): the one before's is looked up again only for another id.
  std::string_view last_id;
  KeyLedger::Resource* last = nullptr;
  TRY(each_ledger_line(path, text, [&](const HeldKey& key) {
    if (last == nullptr || key.resource_id != last_id) {
      last = &ledger.resource(key.resource_id);
      last_id = key.resource_id;
    }
    const auto held = ledger.index_at(*last, key.kind, key.epoch);
    if (!held) {
      ledger.append(*last, key);
    } else if (HeldKey& kept = ledger.m_keys[*held]; kept.fingerprint == key.fingerprint) {
      kept.made = kept.made || key.made;  // the same key twice: one line
    } else {
      ledger.m_dropped.push_back({key.line, kept.line, owned(key)});
    }
  }));
  return ledger;
}

std::string write_key_ledger(const KeyLedger& ledger) {
  std::string text = trust_comment_lines(k_ledger_comment);
  text.reserve(text.size() + ledger.keys().size() * k_line_room);
  for (const auto& key : ledger.keys()) append_line(text, key);
  return text;
}

std::string key_ledger_lines(std::span<const LedgerKey> keys) {
  std::string text;
  text.reserve(keys.size() * k_line_room);
  for (const auto& key : keys) append_line(text, key);
  return text;
}

std::string key_ledger_line(const HeldKey& key) {
  std::string text;
  append_line(text, key);
  text.pop_back();
  return text;
}

bool is_key_fingerprint(std::string_view text) {
  constexpr std::size_t k_pairs = 16;
  static constexpr auto k_hex = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    return table;
  }();
  if (text.size() != k_pairs * 3 - 1) return false;
  const auto hex = [&](std::size_t at) { return k_hex[static_cast<unsigned char>(text[at])]; };
  bool holds = true;
  for (std::size_t at = 0; at < text.size(); at += 3) {
    holds = holds && hex(at) && hex(at + 1) && (at + 2 == text.size() || text[at + 2] == ':');
  }
  return holds;
}

}  // namespace korvella::core::trust
