#include "support/planner_fixtures.hpp"

#include "crypto/sealed_blob.hpp"
#include "support/task_fixtures.hpp"

namespace korvella::testing {
namespace {

nlohmann::json merged(nlohmann::json record, const nlohmann::json& extra) {
  record.update(extra);
  return record;
}

}  // namespace

nlohmann::json habit_json(std::string_view id, const nlohmann::json& extra) {
  return merged({{"id", id},
                 {"cadence", "Daily"},
                 {"targetCompletionsPerWeek", 7},
                 {"goalType", "Completion"},
                 {"goalComparison", "AtLeast"},
                 {"scheduleType", "Daily"},
                 {"isActive", true},
                 {"createdAt", "2026-03-02T08:00:00Z"},
                 {"currentStreakDays", 0},
                 {"completedThisWeek", 0},
                 {"progressThisWeek", 0.0},
                 {"checkIns", nlohmann::json::array()}},
                extra);
}

nlohmann::json habit_category_json(std::string_view id, const nlohmann::json& extra) {
  return merged({{"id", id}, {"colorToken", "teal"}, {"sortOrder", 0}, {"isArchived", false}}, extra);
}

nlohmann::json check_in_json(std::string_view id, std::string_view habit_id, std::string_view date,
                             const nlohmann::json& extra) {
  return merged({{"id", id},
                 {"habitId", habit_id},
                 {"date", date},
                 {"status", "Complete"},
                 {"createdAt", "2026-03-02T08:00:00Z"},
                 {"updatedAt", "2026-03-02T08:00:00Z"}},
                extra);
}

nlohmann::json calendar_json(std::string_view id, const nlohmann::json& extra) {
  return merged({{"id", id},
                 {"colorToken", "blue"},
                 {"isVisible", true},
                 {"sortOrder", 0},
                 {"kind", "Planning"},
                 {"isDefault", false},
                 {"isArchived", false}},
                extra);
}

nlohmann::json calendar_block_json(std::string_view id, const nlohmann::json& extra) {
  return merged({{"id", id},
                 {"connectionId", "korvella"},
                 {"calendarId", "cal-default"},
                 {"startsAt", "2026-06-05T14:00:00Z"},
                 {"endsAt", "2026-06-05T15:00:00Z"},
                 {"busyStatus", "Busy"},
                 {"ownership", "Korvella"},
                 {"sourceKind", "Korvella"},
                 {"recurrenceFrequency", "None"},
                 {"lastSyncedAt", "2026-06-01T00:00:00Z"},
                 {"isKorvellaOwned", true}},
                extra);
}

std::string sealed_json(const nlohmann::json& document, ByteView key, std::string_view binding) {
  const std::string text = document.dump();
  auto sealed = crypto::seal_document_v2(as_bytes(text), key, binding);
  EXPECT_TRUE(sealed.has_value());
  return sealed.value_or("");
}

std::vector<std::string> PlannerOpsTest::writes() const {
  std::vector<std::string> out;
  for (const std::string& call : service.calls())
    if (!call.starts_with("GET ")) out.push_back(call);
  return out;
}

nlohmann::json PlannerOpsTest::opened_under(const nlohmann::json& sealed, std::string_view binding) const {
  const std::optional<std::string> plain = opened(sealed, dek, binding);
  EXPECT_TRUE(plain.has_value()) << "does not open under " << binding;
  return plain ? nlohmann::json::parse(*plain) : nlohmann::json(nullptr);
}

std::string PlannerOpsTest::opened_text(const nlohmann::json& sealed, std::string_view binding) const {
  const std::optional<std::string> plain = opened(sealed, dek, binding);
  EXPECT_TRUE(plain.has_value()) << "does not open under " << binding;
  return plain.value_or("");
}

}  // namespace korvella::testing
