#include "endpoints/account.hpp"

#include <algorithm>
#include <string>

#include "endpoints/body_fields.hpp"
#include "json/object_writer.hpp"

namespace korvella::endpoints {

namespace {

struct DisplayNameRequest {
  std::optional<std::string> display_name;
};

struct InboundSharePolicyRequest {
  std::string policy;
};

const BodyTable& body_table(BodyTag<DisplayNameRequest>) {
  static constexpr BodyField fields[] = {
      body::null_when_absent<&DisplayNameRequest::display_name>("displayName"),
  };
  static constexpr BodyTable table{"DisplayNameRequest", fields};
  return table;
}

const BodyTable& body_table(BodyTag<InboundSharePolicyRequest>) {
  static constexpr BodyField fields[] = {
      body::always<&InboundSharePolicyRequest::policy>("policy"),
  };
  static constexpr BodyTable table{"InboundSharePolicyRequest", fields};
  return table;
}

constexpr Operation<Put, 0, records::AccountProfile, DisplayNameRequest> k_set_account_display_name{
    "set_account_display_name", "/api/account/profile"};
constexpr Operation<Put, 0, records::AccountProfile, InboundSharePolicyRequest> k_set_inbound_share_policy{
    "set_inbound_share_policy", "/api/account/inbound-share-policy"};
constexpr Operation<Get, 0, records::PlanningSummary> k_get_planning_summary{"get_planning_summary",
                                                                             "/api/planning/summary"};
constexpr Operation<Get, 1, records::SyncChanges> k_list_sync_changes{"list_sync_changes",
                                                                      "/api/sync/changes?since={}"};
constexpr std::string_view k_account_path = "/api/account";

}  // namespace

Result<records::AccountProfile> set_account_display_name(api::TokenSession& session,
                                                         std::optional<std::string_view> display_name) {
  DisplayNameRequest body;
  if (display_name) body.display_name.emplace(*display_name);
  return k_set_account_display_name(session, body);
}

Result<records::AccountProfile> set_inbound_share_policy(api::TokenSession& session,
                                                         std::string_view policy) {
  return k_set_inbound_share_policy(session, InboundSharePolicyRequest{std::string(policy)});
}

Result<void> delete_account(api::TokenSession& session, std::string_view auth_secret) {
  json::ObjectWriter writer;
  writer.string("authSecret", auth_secret);
  const auto written = writer.finish();
  // Nothing is sent when the writer refuses the secret (text that is not UTF-8).
  if (!written) return std::unexpected(CliError::http("builder error: " + written.error()));
  const SecretString body(*written);
  return api::send_with_refresh<api::delete_json_no_content>(session, k_account_path, body);
}

Result<records::PlanningSummary> get_planning_summary(api::TokenSession& session,
                                                      std::optional<std::string_view> date) {
  const QueryPair pairs[] = {{"date", date}};
  return k_get_planning_summary.send(session,
                                     build_query_string(k_get_planning_summary.endpoint.path, pairs));
}

Result<records::SyncChanges> list_sync_changes(api::TokenSession& session, std::int64_t since) {
  return k_list_sync_changes(session, std::to_string(std::max<std::int64_t>(since, 0)));
}

}  // namespace korvella::endpoints
