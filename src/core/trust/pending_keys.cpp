/*
 * Turns the text of the first-share key notes into PendingKey values and back; the path it is
 * given only names the file in errors. Reading goes through the record tables, which fix the JSON
 * names, and then through checks of the kind, the id and the fingerprint. One bad note fails the
 * whole read, so a caller does not go on with a partial list. The writer spells the JSON names out
 * by hand, so a name changed in a table must change there as well.
 */
#include "core/trust/pending_keys.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/try.hpp"
#include "core/trust/key_ledger.hpp"
#include "core/trust/trust_files.hpp"
#include "core/trust/trust_lines.hpp"
#include "json/record.hpp"

namespace korvella::core::trust {
namespace {

struct PendingKeyEntry {
  std::string resource_kind;
  std::string resource_id;
  std::uint8_t key_epoch = 0;
  std::string fingerprint;
};

struct PendingKeysDocument {
  std::vector<PendingKeyEntry> pending_share_keys;
};

// The table is static because a reference to it is returned.
const json::RecordTable& record_table(json::Tag<PendingKeyEntry>) {
  using enum json::Presence;
  static constexpr json::FieldSpec fields[] = {
      json::field<&PendingKeyEntry::resource_kind>("resourceKind", required),
      json::field<&PendingKeyEntry::resource_id>("resourceId", required),
      json::field<&PendingKeyEntry::key_epoch>("keyEpoch", required),
      json::field<&PendingKeyEntry::fingerprint>("fingerprint", required),
  };
  static constexpr json::RecordTable table{"PendingShareKey", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<PendingKeysDocument>) {
  using enum json::Presence;
  static constexpr json::FieldSpec fields[] = {
      json::field<&PendingKeysDocument::pending_share_keys>("pendingShareKeys", required),
  };
  static constexpr json::RecordTable table{"PendingShareKeys", fields};
  return table;
}

}  // namespace

Result<std::vector<PendingKey>> read_pending_keys(const std::filesystem::path& path,
                                                  const std::optional<std::string>& text) {
  std::vector<PendingKey> keys;
  if (!text) return keys;
  auto document = json::read_json_document<PendingKeysDocument>(*text);
  if (!document) return std::unexpected(damaged_trust_file(path, document.error().text()));
  for (std::size_t i = 0; i < document->pending_share_keys.size(); ++i) {
    auto& entry = document->pending_share_keys[i];
    // Notes are counted from one in the message: the entry at i = 1 is reported as "note 2".
    const auto damaged = [&](std::string_view why) {
      return std::unexpected(damaged_trust_file(path, fmt::format("note {}: {}", i + 1, why)));
    };
    // The comparison is exact, so "Task" is refused; pending_at compares the kind just as
    // strictly.
    if (entry.resource_kind != "task" && entry.resource_kind != "project")
      return damaged("the resource kind is task or project");
    if (!is_trust_id(entry.resource_id)) return damaged("the resource is not an id");
    if (!is_key_fingerprint(entry.fingerprint)) return damaged("the fingerprint is not one");
    keys.push_back({std::move(entry.resource_kind), std::move(entry.resource_id), entry.key_epoch,
                    std::move(entry.fingerprint)});
  }
  return keys;
}

std::optional<std::string> write_pending_keys(const std::vector<PendingKey>& keys) {
  if (keys.empty()) return std::nullopt;  // the file goes with the last note
  nlohmann::json list = nlohmann::json::array();
  for (const auto& key : keys) {
    list.push_back({{"resourceKind", key.kind},
                    {"resourceId", key.resource_id},
                    {"keyEpoch", key.epoch},
                    {"fingerprint", key.fingerprint}});
  }
  return nlohmann::json{{"pendingShareKeys", std::move(list)}}.dump(2) + "\n";
}

// The fingerprint is not compared: a note for epoch 1 of a task matches whichever key it holds,
// and a caller that cares which key it is must look at the fingerprint itself.
bool pending_at(const PendingKey& key, std::string_view kind, std::string_view resource_id,
                std::uint8_t epoch) {
  return key.kind == kind && key.resource_id == resource_id && key.epoch == epoch;
}

}  // namespace korvella::core::trust
