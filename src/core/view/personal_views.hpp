#pragma once

#include <nlohmann/json_fwd.hpp>
#include <span>

#include "base/secret.hpp"
#include "records/agents.hpp"
#include "records/habits.hpp"
#include "records/labels.hpp"

namespace korvella::core::view {

// Views of personal records, opened with the account data key alone.

// A habit with its opened content and the opened name of its category.
nlohmann::json habit_view(const records::Habit& habit, ByteView key);
nlohmann::json habit_category_view(const records::HabitCategory& category, ByteView key);
nlohmann::json label_view(const records::Label& label, ByteView key);
// An agent with its opened name ("Untitled" when it has none sealed).
nlohmann::json agent_view(const records::Agent& agent, ByteView key);

// The rows of an agent's tokens, in input order.
nlohmann::json id_created_at_rows(std::span<const records::AgentTokenSummary> tokens);

}  // namespace korvella::core::view
