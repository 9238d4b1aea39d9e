/*
 * Reads the body posted to the local callback into its two texts, dropping the reason when that
 * fails.
 */
#include "records/callback_payload.hpp"

#include "json/record.hpp"

namespace korvella::records {

const json::RecordTable& record_table(json::Tag<CallbackPayload>) {
  using enum json::Presence;
  // The body may also be an array, where position alone tells state from token, so keep state
  // first.
  static constexpr json::FieldSpec fields[] = {
      json::field<&CallbackPayload::state>("state", required),
      json::field<&CallbackPayload::token>("token", required),
  };
  static constexpr json::RecordTable table{"CallbackPayload", fields};
  return table;
}

std::optional<CallbackPayload> read_callback_payload(std::string_view body) {
  auto payload = json::read_json_document<CallbackPayload>(body);
  if (!payload) return std::nullopt;
  // Dereferencing the named result gives an lvalue; the move spares copying both strings.
  return std::move(*payload);
}

}  // namespace korvella::records
