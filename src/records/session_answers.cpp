/*
 * Gives the JSON layer one constant table per session answer, picked by the type inside the
 * json::Tag argument, that ties JSON keys to struct members and marks each key as required.
 */
#include "records/session_answers.hpp"

#include "json/record.hpp"

namespace korvella::records {

const json::RecordTable& record_table(json::Tag<ClientVersionResponse>) {
  using enum json::Presence;
  static constexpr json::FieldSpec fields[] = {
      json::field<&ClientVersionResponse::current>("current", required),
      json::field<&ClientVersionResponse::minimum>("minimum", required),
  };
  // Static, so the reference returned below stays valid after the call.
  static constexpr json::RecordTable table{"ClientVersionResponse", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<AgentSealedDekResponse>) {
  using enum json::Presence;
  static constexpr json::FieldSpec fields[] = {
      json::field<&AgentSealedDekResponse::sealed_dek>("sealedDek", required),
  };
  static constexpr json::RecordTable table{"AgentSealedDekResponse", fields};
  return table;
}

}  // namespace korvella::records
