#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/type_info.hpp"

// The account's plan with its quota usage, and its plaintext profile. The
// service computes and enforces the quotas; the client only shows them.
namespace korvella::records {

struct PlanQuota {
  std::int64_t used = 0;
  std::optional<std::int64_t> limit;
  std::optional<std::int64_t> remaining;  // may be negative; shown as sent
  bool unlimited = false;
};

struct PlanStorageQuota {
  std::int64_t used_bytes = 0;
  std::optional<std::int64_t> limit_bytes;
  std::optional<std::int64_t> remaining_bytes;
  bool unlimited = false;
};

struct AccountPlan {
  std::string tier;
  PlanQuota active_tasks;
  PlanQuota projects;
  PlanQuota habits;
  PlanStorageQuota attachments;
};

struct AccountProfile {
  std::optional<std::string> email;
  std::optional<std::string> display_name;  // none when no name is chosen
  std::string effective_display_name;       // what collaborators see
  std::string inbound_share_policy;         // "Anyone", "KnownContactsOnly"; shown as sent
};

const json::RecordTable& record_table(json::Tag<PlanQuota>);
const json::RecordTable& record_table(json::Tag<PlanStorageQuota>);
const json::RecordTable& record_table(json::Tag<AccountPlan>);
const json::RecordTable& record_table(json::Tag<AccountProfile>);

}  // namespace korvella::records
