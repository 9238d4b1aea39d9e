#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvella::session {

inline constexpr std::string_view k_env_api_url = "KORVELLA_API_URL";
inline constexpr std::string_view k_env_email = "KORVELLA_EMAIL";
inline constexpr std::string_view k_env_password = "KORVELLA_PASSWORD";
inline constexpr std::string_view k_env_agent_profile = "KORVELLA_AGENT_PROFILE";
inline constexpr std::string_view k_env_challenge_token = "KORVELLA_CHALLENGE_TOKEN";

// The variable's value; none when it is unset or not valid UTF-8 text.
std::optional<std::string> environment_text(std::string_view name);

}  // namespace korvella::session
