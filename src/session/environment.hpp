#pragma once

#include <string_view>

namespace korvella::session {

// The environment variables that choose the account and carry its secrets.
inline constexpr std::string_view k_env_api_url = "KORVELLA_API_URL";
inline constexpr std::string_view k_env_email = "KORVELLA_EMAIL";
inline constexpr std::string_view k_env_password = "KORVELLA_PASSWORD";
inline constexpr std::string_view k_env_agent_profile = "KORVELLA_AGENT_PROFILE";
inline constexpr std::string_view k_env_challenge_token = "KORVELLA_CHALLENGE_TOKEN";

}  // namespace korvella::session
