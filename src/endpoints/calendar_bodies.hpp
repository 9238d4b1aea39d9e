#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "endpoints/body_table.hpp"
#include "endpoints/recurrence_rule.hpp"

// The bodies of the calendar and calendar-block writes. No key of these is
// ever written as null: an absent value is not sent.

namespace korvella::endpoints {

struct CreateCalendarRequest {
  std::string id;
  std::string encrypted_content;
  std::optional<std::string> color_token;
  std::optional<bool> is_visible;
  std::optional<std::int32_t> sort_order;
  std::optional<std::string> kind;
};

struct UpdateCalendarRequest {
  std::optional<std::string> color_token;
  std::optional<bool> is_visible;
  std::optional<std::int32_t> sort_order;
  std::optional<std::string> kind;
  std::optional<bool> is_default;
};

struct CreateCalendarBlockRequest {
  std::string id;
  std::string encrypted_content;
  std::string starts_at;
  std::string ends_at;
  std::optional<std::string> task_id;
  bool allow_soft_conflict = false;
  RecurrenceRule recurrence;
  std::optional<std::string> recurrence_series_id;
  std::optional<std::vector<std::int32_t>> reminder_minutes_before;
  std::optional<std::string> korvella_calendar_id;
};

struct UpdateCalendarBlockRequest {
  std::string encrypted_content;
  std::string starts_at;
  std::string ends_at;
  std::optional<std::string> task_id;
  bool allow_soft_conflict = false;
  RecurrenceRule recurrence;
  std::string recurrence_scope = "ThisOccurrence";
  std::optional<std::string> recurrence_series_id;
  std::optional<std::vector<std::int32_t>> reminder_minutes_before;
  std::optional<std::string> korvella_calendar_id;
};

// A calendar's or an agent's name sealed anew.
struct ResealRequest {
  std::string encrypted_content;
};

const BodyTable& body_table(BodyTag<CreateCalendarRequest>);
const BodyTable& body_table(BodyTag<UpdateCalendarRequest>);
const BodyTable& body_table(BodyTag<CreateCalendarBlockRequest>);
const BodyTable& body_table(BodyTag<UpdateCalendarBlockRequest>);
const BodyTable& body_table(BodyTag<ResealRequest>);

inline constexpr BodyWriter<CreateCalendarRequest> json_body_create_calendar_request;
inline constexpr BodyWriter<UpdateCalendarRequest> json_body_update_calendar_request;
inline constexpr BodyWriter<CreateCalendarBlockRequest> json_body_create_calendar_block_request;
inline constexpr BodyWriter<UpdateCalendarBlockRequest> json_body_update_calendar_block_request;
inline constexpr BodyWriter<ResealRequest> json_body_reseal_request;

}  // namespace korvella::endpoints
