/*
 * Turns the text of the pinned-key file into PeerPins and back, and folds newly made pins into a
 * set already held. Reading goes line by line: read_pin_line tells the kind of pin by the prefix
 * of the first field, checks the fields through PinLineReader, and looks among the pins gathered
 * so far for a duplicate. Writing goes through pin_fields, which pin_line_text shares, so a single
 * line's text has the fields the file gets. merge_peer_pins adds pins and fills gaps but never
 * replaces a key.
 */
#include "core/trust/peer_pins.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.hpp"
#include "base/try.hpp"
#include "core/trust/public_key_text.hpp"
#include "core/trust/trust_files.hpp"
#include "core/trust/trust_lines.hpp"
#include "crypto/base64.hpp"

namespace korvella::core::trust {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view k_peer_pins_comment =
    "The public keys this device pinned for the people it shares with, and the owner key each shared\n"
    "resource's grants verify under. Lines: an account id, then sealing:<X25519 key> and\n"
    "signing:<Ed25519 key> (\"-\" for one not seen yet); email:<address> account:<id> sealing:<key>\n"
    "signing:<key>; resource:<task|project>:<id> signing:<key>; agent:<id> sealing:<key> signing:<key or ->\n"
    "for an agent made on another device. A key or account the service later gives for any of them must be\n"
    "the same. Remove a line to accept a new key or account on purpose.";

// The reader and pin_fields share these tags, so both directions change together; a changed tag
// would leave lines already on disk unreadable. The colon belongs to the tag, so what follows it
// is the bare value.
constexpr std::string_view k_email_tag = "email:";
constexpr std::string_view k_account_tag = "account:";
constexpr std::string_view k_resource_tag = "resource:";
constexpr std::string_view k_agent_tag = "agent:";
constexpr std::string_view k_sealing_tag = "sealing:";
constexpr std::string_view k_signing_tag = "signing:";

// Ties each error to the number of the line being read. It holds the path by reference, so it must
// not outlive the path it was made with.
struct PinLineReader {
  const fs::path& path;
  std::size_t number;

  CliError damaged(std::string_view why) const { return damaged_trust_line(path, number, why); }
  std::uint32_t line_number() const { return static_cast<std::uint32_t>(number); }

  Result<std::string_view> tagged(std::string_view field, std::string_view tag) const {
    if (!field.starts_with(tag))
      return std::unexpected(damaged(fmt::format("expected {} where it says {}", tag, field)));
    return field.substr(tag.size());
  }

  // A key as earlier builds wrote it: any base64 text, or "-" for none.
  Result<std::optional<Bytes>> legacy_key(std::string_view field, std::string_view tag) const {
    // Only the encoding is checked, not the length, so an account line can hold a key that
    // whole_key would refuse. The dash stands for no key and has to be caught before decoding.
    TRY_ASSIGN(const std::string_view text, tagged(field, tag));
    if (text == "-") return std::optional<Bytes>();
    auto key = crypto::decode_base64(text);
    if (!key)
      return std::unexpected(damaged(fmt::format("{} is not base64: {}", tag, key.error().message())));
    return std::optional<Bytes>(std::move(*key));
  }

  // A key this build pinned: always a whole public key.
  Result<Bytes> whole_key(std::string_view field, std::string_view tag) const {
    TRY_ASSIGN(const std::string_view text, tagged(field, tag));
    auto key = decode_public_key(text);
    if (!key) return std::unexpected(damaged(fmt::format("{} {}", tag, key.error())));
    return std::move(*key);
  }

  // The dash counts only after the right tag: with the signing tag, `signing:-` gives no key,
  // while `sealing:-` goes on to whole_key and fails there on the tag.
  Result<std::optional<Bytes>> whole_key_or_none(std::string_view field, std::string_view tag) const {
    if (field == fmt::format("{}-", tag)) return std::optional<Bytes>();
    TRY_ASSIGN(Bytes key, whole_key(field, tag));
    return std::optional<Bytes>(std::move(key));
  }

  Result<std::string> id(std::string_view text, std::string_view what) const {
    if (!is_trust_id(text)) return std::unexpected(damaged(fmt::format("{} is not an id", what)));
    return std::string(text);
  }
};

// Adds the pin of one line to `pins`, or returns an error and adds nothing. A first field with
// none of the three tags is taken as an account id. Each branch checks the field count before it
// indexes `fields`, and looks for a duplicate before it appends, since the lookups return the
// first match and would hide a second pin. `fields` must not be empty.
Result<void> read_pin_line(const PinLineReader& line, std::span<const std::string_view> fields,
                           PeerPins& pins) {
  const std::string_view first = fields.front();
  if (first.starts_with(k_email_tag)) {
    if (fields.size() != 4) return std::unexpected(line.damaged("an address pin has four fields"));
    EmailPin pin;
    pin.email = std::string(first.substr(k_email_tag.size()));
    if (!is_pinnable_email(pin.email) || pin.email != pinned_email_of(pin.email))
      return std::unexpected(line.damaged("the address is not one this device pins"));
    TRY_ASSIGN(const std::string_view account, line.tagged(fields[1], k_account_tag));
    TRY_ASSIGN(pin.account_id, line.id(account, "the account"));
    TRY_ASSIGN(pin.sealing, line.whole_key(fields[2], k_sealing_tag));
    TRY_ASSIGN(pin.signing, line.whole_key(fields[3], k_signing_tag));
    if (pins.email(pin.email))
      return std::unexpected(line.damaged(fmt::format("{} is pinned twice", pin.email)));
    pin.line = line.line_number();
    pins.emails.push_back(std::move(pin));
    return {};
  }
  if (first.starts_with(k_resource_tag)) {
    if (fields.size() != 2) return std::unexpected(line.damaged("a resource pin has two fields"));
    const std::string_view name = first.substr(k_resource_tag.size());
    // Only the first colon splits: `resource:task:abc` leaves `task:abc`, with the colon at 4, the
    // kind `task` and the id `abc`. Without a colon, substr takes the whole name as the kind, so
    // the test below asks for the colon too; otherwise a bare `resource:task` would pass as a
    // kind.
    const std::size_t colon = name.find(':');
    ResourcePin pin;
    pin.kind = std::string(name.substr(0, colon));
    if (colon == std::string_view::npos || (pin.kind != "task" && pin.kind != "project"))
      return std::unexpected(
          line.damaged("a resource is written resource:task:<id> or resource:project:<id>"));
    TRY_ASSIGN(pin.resource_id, line.id(name.substr(colon + 1), "the resource"));
    TRY_ASSIGN(pin.signing, line.whole_key(fields[1], k_signing_tag));
    if (pins.resource(pin.kind, pin.resource_id))
      return std::unexpected(line.damaged(fmt::format("{} {} is pinned twice", pin.kind, pin.resource_id)));
    pin.line = line.line_number();
    pins.resources.push_back(std::move(pin));
    return {};
  }
  if (first.starts_with(k_agent_tag)) {
    if (fields.size() != 3) return std::unexpected(line.damaged("an agent pin has three fields"));
    AgentPin pin;
    TRY_ASSIGN(pin.agent_id, line.id(first.substr(k_agent_tag.size()), "the agent"));
    TRY_ASSIGN(pin.sealing, line.whole_key(fields[1], k_sealing_tag));
    TRY_ASSIGN(pin.signing, line.whole_key_or_none(fields[2], k_signing_tag));
    if (pins.agent(pin.agent_id))
      return std::unexpected(line.damaged(fmt::format("agent {} is pinned twice", pin.agent_id)));
    pin.line = line.line_number();
    pins.agents.push_back(std::move(pin));
    return {};
  }
  if (fields.size() != 3) return std::unexpected(line.damaged("an account pin has three fields"));
  AccountPin pin;
  TRY_ASSIGN(pin.account_id, line.id(first, "the first field"));
  TRY_ASSIGN(pin.sealing, line.legacy_key(fields[1], k_sealing_tag));
  TRY_ASSIGN(pin.signing, line.legacy_key(fields[2], k_signing_tag));
  if (pins.account(pin.account_id))
    return std::unexpected(line.damaged(fmt::format("account {} is pinned twice", pin.account_id)));
  pin.line = line.line_number();
  pins.accounts.push_back(std::move(pin));
  return {};
}

// A missing key is written as a dash, which legacy_key and whole_key_or_none read back as none.
// Keys held as plain Bytes convert to a filled optional here, so they always get base64 text.
std::string key_field(std::string_view tag, const std::optional<Bytes>& key) {
  return fmt::format("{}{}", tag, key ? crypto::encode_base64(*key) : "-");
}

std::vector<std::string> pin_fields(const AccountPin& pin) {
  return {pin.account_id, key_field(k_sealing_tag, pin.sealing), key_field(k_signing_tag, pin.signing)};
}

std::vector<std::string> pin_fields(const EmailPin& pin) {
  return {fmt::format("{}{}", k_email_tag, pin.email), fmt::format("{}{}", k_account_tag, pin.account_id),
          key_field(k_sealing_tag, pin.sealing), key_field(k_signing_tag, pin.signing)};
}

std::vector<std::string> pin_fields(const ResourcePin& pin) {
  return {fmt::format("{}{}:{}", k_resource_tag, pin.kind, pin.resource_id),
          key_field(k_signing_tag, pin.signing)};
}

std::vector<std::string> pin_fields(const AgentPin& pin) {
  return {fmt::format("{}{}", k_agent_tag, pin.agent_id), key_field(k_sealing_tag, pin.sealing),
          key_field(k_signing_tag, pin.signing)};
}

std::string joined_fields(const std::vector<std::string>& fields) {
  return fmt::format("{}", fmt::join(fields, " "));
}

bool same_key(const std::optional<Bytes>& a, const Bytes& b) { return a && equal_in_constant_time(*a, b); }

CliError pinned_meanwhile(const fs::path& path, std::string_view who) {
  return CliError::refused(
      fmt::format("another korvella run pinned other keys for {} in {} while this one ran; nothing was "
                  "sealed: run the command again to check them",
                  who, path.string()));
}

}  // namespace

// This and the lookups below return a pointer into the vector, or null when nothing matches.
// Appending a pin of that kind can move the elements, so a pointer must not be kept across it.
const AccountPin* PeerPins::account(std::string_view account_id) const {
  const auto it = std::ranges::find(accounts, account_id, &AccountPin::account_id);
  return it == accounts.end() ? nullptr : &*it;
}

const EmailPin* PeerPins::email(std::string_view address) const {
  const auto it = std::ranges::find(emails, address, &EmailPin::email);
  return it == emails.end() ? nullptr : &*it;
}

const ResourcePin* PeerPins::resource(std::string_view kind, std::string_view resource_id) const {
  const auto it = std::ranges::find_if(
      resources, [&](const ResourcePin& pin) { return pin.kind == kind && pin.resource_id == resource_id; });
  return it == resources.end() ? nullptr : &*it;
}

const AgentPin* PeerPins::agent(std::string_view agent_id) const {
  const auto it = std::ranges::find(agents, agent_id, &AgentPin::agent_id);
  return it == agents.end() ? nullptr : &*it;
}

std::string pinned_email_of(std::string_view email) { return ascii_lowercase(trim_white_space(email)); }

// A space within an address would split it over two fields, and a line feed would end the line.
// The cast matters where char is signed: the first UTF-8 byte of `é`, 0xC3, would be -61 and count
// as a control character; as 195 it passes.
bool is_pinnable_email(std::string_view email) {
  if (email.empty() || !is_valid_utf8(email)) return false;
  return std::ranges::none_of(email, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f;
  });
}

Result<PeerPins> read_peer_pins(const fs::path& path, std::string_view text) {
  TRY_ASSIGN(const auto lines, read_trust_lines(path, text));
  PeerPins pins;
  // The first line that fails ends the read, so a damaged file yields no pins rather than those
  // before the damage.
  for (const auto& line : lines) TRY(read_pin_line(PinLineReader{path, line.number}, line.fields, pins));
  return pins;
}

// Lines come out grouped by kind, in vector order within each, so a file with mixed kinds is
// regrouped. The `line` fields are not updated and may no longer fit the new text until it is read
// again.
std::string write_peer_pins(const PeerPins& pins) {
  std::vector<std::vector<std::string>> entries;
  for (const auto& pin : pins.accounts) entries.push_back(pin_fields(pin));
  for (const auto& pin : pins.emails) entries.push_back(pin_fields(pin));
  for (const auto& pin : pins.resources) entries.push_back(pin_fields(pin));
  for (const auto& pin : pins.agents) entries.push_back(pin_fields(pin));
  return write_trust_lines(k_peer_pins_comment, entries);
}

std::string pin_line_text(const AccountPin& pin) { return joined_fields(pin_fields(pin)); }
std::string pin_line_text(const EmailPin& pin) { return joined_fields(pin_fields(pin)); }
std::string pin_line_text(const ResourcePin& pin) { return joined_fields(pin_fields(pin)); }
std::string pin_line_text(const AgentPin& pin) { return joined_fields(pin_fields(pin)); }

// Checks and changes go pin by pin, so a refusal can come after earlier pins were added: on an
// error the caller must drop `pins` and not write it.
Result<bool> merge_peer_pins(PeerPins& pins, const PeerPins& added, const fs::path& path) {
  bool changed = false;
  for (const auto& pin : added.accounts) {
    auto it = std::ranges::find(pins.accounts, pin.account_id, &AccountPin::account_id);
    if (it == pins.accounts.end()) {
      pins.accounts.push_back(pin);
      changed = true;
      continue;
    }
    // Both keys follow the same rules: a key `added` lacks leaves the held one alone, a gap is
    // filled, and a different key is refused. Held `sealing:K1 signing:-` with added `sealing:-
    // signing:K2` ends up with K1 and K2, and counts as a change.
    for (auto [have, give] : {std::pair{&it->sealing, &pin.sealing}, std::pair{&it->signing, &pin.signing}}) {
      if (!*give) continue;
      if (!*have) {
        *have = *give;
        changed = true;
      } else if (!same_key(*have, **give)) {
        return std::unexpected(pinned_meanwhile(path, fmt::format("account {}", pin.account_id)));
      }
    }
  }
  // The account id counts as much as the keys: the same address under another account is refused
  // even when both keys match.
  for (const auto& pin : added.emails) {
    const auto* held = pins.email(pin.email);
    if (!held) {
      pins.emails.push_back(pin);
      changed = true;
    } else if (held->account_id != pin.account_id || !equal_in_constant_time(held->sealing, pin.sealing) ||
               !equal_in_constant_time(held->signing, pin.signing)) {
      return std::unexpected(pinned_meanwhile(path, pin.email));
    }
  }
  for (const auto& pin : added.resources) {
    const auto* held = pins.resource(pin.kind, pin.resource_id);
    if (!held) {
      pins.resources.push_back(pin);
      changed = true;
    } else if (!equal_in_constant_time(held->signing, pin.signing)) {
      return std::unexpected(pinned_meanwhile(path, fmt::format("{} {}", pin.kind, pin.resource_id)));
    }
  }
  // Sealing keys have to match, but a signing key missing on either side is no conflict. If only
  // the added pin has one, it is filled in; if only the held pin has one, it stays and nothing
  // counts as changed.
  for (const auto& pin : added.agents) {
    const auto it = std::ranges::find(pins.agents, pin.agent_id, &AgentPin::agent_id);
    if (it == pins.agents.end()) {
      pins.agents.push_back(pin);
      changed = true;
    } else if (!equal_in_constant_time(it->sealing, pin.sealing) ||
               (it->signing && pin.signing && !same_key(it->signing, *pin.signing))) {
      return std::unexpected(pinned_meanwhile(path, fmt::format("agent {}", pin.agent_id)));
    } else if (!it->signing && pin.signing) {
      it->signing = pin.signing;
      changed = true;
    }
  }
  return changed;
}

}  // namespace korvella::core::trust
