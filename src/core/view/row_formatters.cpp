/*
 * Formats JSON items as single lines of text for human listings, one function for each sort of
 * row. Members are read through the item_fields helpers with a fallback at the call, so an
 * incomplete item still gives a line. task_line gathers its values into TaskLineParts and leaves
 * the layout to format_task_line, which can also be called without JSON. search_match_line picks
 * one of the other formatters by the match's kind and puts the kind in front.
 */
#include "core/view/row_formatters.hpp"

#include <fmt/format.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>
#include <vector>

#include "core/view/item_fields.hpp"

namespace korvella::core::view {
namespace {

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  return fmt::format("{}", fmt::join(parts, separator));
}

std::string id_of(const nlohmann::json& item) { return member_text_or(item, "id", ""); }

// The organization rows use this dash for missing members, where other rows use "?" or an empty
// text.
std::string text_or_dash(const nlohmann::json& item, std::string_view name) {
  return member_text_or(item, name, "\u2014");
}

}  // namespace

std::string task_line(const nlohmann::json& item) {
  // TaskLineParts holds views and no text of its own, so the title needs a named string that lives
  // until format_task_line returns.
  const std::string title = field_text(item, "title");
  return format_task_line(TaskLineParts{
      .completed = member_is_true(item, "isCompleted"),
      .title = title,
      .priority = member_text(item, "priority").value_or("?"),
      .due = member_text(item, "dueAt"),
      .key = member_text(item, "taskKey"),
      .project = member_text(item, "project"),
      .id = member_text(item, "id").value_or(""),
  });
}

// The one place that sets the layout of a task row, so rows made from a view and from a record
// look alike. An example is "[ ] Buy milk  (priority=high, key=AB-1)  id".
std::string format_task_line(const TaskLineParts& parts) {
  std::string line = parts.completed ? "[x] " : "[ ] ";
  line += parts.title;
  line += "  (priority=";
  line += parts.priority;
  // Skips a missing value together with its name and comma. The leading comma is right in every
  // case, because the priority has been written before the first call.
  const auto fact = [&](std::string_view name, const std::optional<std::string_view>& value) {
    if (!value) return;
    line += ", ";
    line += name;
    line += '=';
    line += *value;
  };
  fact("due", parts.due);
  fact("key", parts.key);
  fact("project", parts.project);
  line += ")  ";
  line += parts.id;
  return line;
}

std::string project_line(const nlohmann::json& item) {
  const auto* sections = member(item, "sections");
  // Missing sections, or a member that is not an array, count as 0; the null test must stay in
  // front of is_array.
  const std::size_t section_count = sections != nullptr && sections->is_array() ? sections->size() : 0;
  std::string key;
  // The "#" is printed as it stands, in the place of a task number: prefix AB gives ", key=AB-#".
  // Without a prefix the whole part is left out.
  if (const auto prefix = member_text(item, "taskKeyPrefix")) key = fmt::format(", key={}-#", *prefix);
  return fmt::format("{}  ({} section(s){})  {}", field_text(item, "name"), section_count, key, id_of(item));
}

std::string section_line(const nlohmann::json& item) {
  return fmt::format("{}  {}", id_of(item), field_text(item, "name"));
}

// A missing count prints as 0, so the line cannot tell an unused label from one whose count was
// not given.
std::string label_line(const nlohmann::json& item) {
  return fmt::format("{}  (used by {} task(s))  {}", field_text(item, "name"),
                     member_unsigned(item, "taskCount").value_or(0), id_of(item));
}

std::string category_line(const nlohmann::json& item) {
  return fmt::format("{}  [{}]  {}", field_text(item, "name"), member_text_or(item, "colorToken", ""),
                     id_of(item));
}

// The "d" is fixed text after the number, so a missing streak reads "streak=0d".
std::string habit_line(const nlohmann::json& item) {
  return fmt::format("{}  (cadence={}, streak={}d)  {}", field_text(item, "name"),
                     member_text_or(item, "cadence", "?"),
                     member_unsigned(item, "currentStreakDays").value_or(0), id_of(item));
}

std::string calendar_block_line(const nlohmann::json& item) {
  return fmt::format("{}  ({} -> {})  {}", field_text(item, "title"), member_text_or(item, "startsAt", ""),
                     member_text_or(item, "endsAt", ""), id_of(item));
}

std::string calendar_line(const nlohmann::json& item) {
  // The colour token comes first even when it is empty, so the list has at least "[]" and the join
  // never yields an empty column.
  std::vector<std::string> flags{fmt::format("[{}]", member_text_or(item, "colorToken", ""))};
  if (member_is_true(item, "isDefault")) flags.emplace_back("default");
  // Asks for false and not for a lack of true, so a calendar without this member is not marked
  // hidden.
  if (member_is_false(item, "isVisible")) flags.emplace_back("hidden");
  if (member_is_true(item, "isArchived")) flags.emplace_back("archived");
  return fmt::format("{}  {}  {}", field_text(item, "name"), join(flags, " "), id_of(item));
}

// Whether revokedAt is present decides the state; its value is not printed.
std::string agent_line(const nlohmann::json& item) {
  return fmt::format("{}  [{}]  {}", field_text(item, "name"),
                     member_present(item, "revokedAt") ? "revoked" : "active", id_of(item));
}

std::string dated_id_line(const nlohmann::json& item) {
  return fmt::format("{}  ({})", id_of(item), member_text_or(item, "createdAt", ""));
}

std::string grant_line(const nlohmann::json& item) {
  // The member's email wins over the owner's display name when both are there; with neither, the
  // column stays empty.
  std::string party;
  if (const auto email = member_text(item, "memberEmail")) {
    party = *email;
  } else if (const auto owner = member_text(item, "ownerDisplayName")) {
    party = *owner;
  }
  // Three states are kept apart: "key:?" stays when the member is neither true nor false, so an
  // unknown state is not reported as locked.
  std::string_view key_state = "key:?";
  if (member_is_true(item, "decryptable")) key_state = "key:ok";
  if (member_is_false(item, "decryptable")) key_state = "key:locked";
  return fmt::format("{} {}  [{}/{}]  {}  ({}, epoch={})  res={}  {}",
                     member_text_or(item, "resourceKind", "?"), member_text_or(item, "direction", "?"),
                     member_text_or(item, "status", "?"), member_text_or(item, "role", "?"), party, key_state,
                     member_signed(item, "keyEpoch").value_or(0), member_text_or(item, "resourceId", ""),
                     id_of(item));
}

std::string share_link_line(const nlohmann::json& item) {
  // Without a limit the word "unlimited" takes the number's place, as in "views=3/unlimited"; a
  // limit of 0 still prints as 0.
  const auto max_views = member_signed(item, "maxViews");
  return fmt::format("{}  [{}]  views={}/{}  expires={}  res={}", id_of(item),
                     member_is_true(item, "revoked") ? "revoked" : "active",
                     member_signed(item, "viewCount").value_or(0),
                     max_views ? std::to_string(*max_views) : std::string("unlimited"),
                     member_text_or(item, "expiresAt", "never"), member_text_or(item, "resourceId", ""));
}

std::string public_share_line(const nlohmann::json& item) {
  // A missing title is taken as a failed decryption, and the line then tells the reader what to
  // check.
  const auto title = member_text(item, "title");
  if (!title) return fmt::format("{}  (could not decrypt \u2014 check the fragment key)", id_of(item));
  return fmt::format("{}  {}", id_of(item), *title);
}

// The row is identified by "inviteId", not by "id" as in most listings here.
std::string claimed_invite_line(const nlohmann::json& item) {
  return fmt::format("{}  [{}]  member={}  res={}", member_text_or(item, "inviteId", ""),
                     member_text_or(item, "role", "?"), member_text_or(item, "claimedByUserId", ""),
                     member_text_or(item, "resourceId", ""));
}

// The owner mark brings its own leading space, so other members get no stray gap after the name.
std::string shared_member_line(const nlohmann::json& item) {
  return fmt::format("{}{}  [{}]  {}", member_text_or(item, "displayName", ""),
                     member_is_true(item, "isOwner") ? " (owner)" : "", member_text_or(item, "role", "?"),
                     member_text_or(item, "userId", ""));
}

std::string search_match_line(const nlohmann::json& item) {
  using Line = std::string (*)(const nlohmann::json&);
  // The array size must match the rows: too few would leave an entry with a null function, too
  // many would not compile. The kind "calendar" leads to calendar_block_line, not to
  // calendar_line.
  static constexpr std::array<std::pair<std::string_view, Line>, 6> k_lines{{
      {"task", task_line},
      {"project", project_line},
      {"label", label_line},
      {"category", category_line},
      {"habit", habit_line},
      {"calendar", calendar_block_line},
  }};
  const auto kind = member_text(item, "kind");
  for (const auto& [name, line] : k_lines) {
    // `kind` is optional, and an empty optional equals no name, so an item without a kind falls
    // through to the "unknown" line. A label match prints as "label: Home  (used by 2 task(s))
    // id".
    if (kind == name) return fmt::format("{}: {}", name, line(item));
  }
  return fmt::format("unknown: {}", id_of(item));
}

std::string organization_line(const nlohmann::json& item) {
  return fmt::format("{}  [{}]  {}", member_text_or(item, "name", "<encrypted>"),
                     member_is_true(item, "isOwner") ? "owner" : "member", text_or_dash(item, "id"));
}

std::string org_member_line(const nlohmann::json& item) {
  return fmt::format("{}  [{} / {}]  {}", text_or_dash(item, "displayName"), text_or_dash(item, "role"),
                     text_or_dash(item, "status"), text_or_dash(item, "userId"));
}

// A claimed invite is still listed as waiting, since claiming it is not the last step; anything
// but a true "claimed" shows as pending.
std::string org_invite_line(const nlohmann::json& item) {
  return fmt::format("{}  [{} / {}]  expires {}", text_or_dash(item, "inviteId"), text_or_dash(item, "role"),
                     member_is_true(item, "claimed") ? "claimed, awaiting seal" : "pending",
                     text_or_dash(item, "expiresAt"));
}

}  // namespace korvella::core::view
