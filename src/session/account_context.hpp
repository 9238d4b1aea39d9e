#pragma once

#include <string>
#include <string_view>

namespace korvella::session {

// Which account one command (or one MCP server) works for, and where its
// service lives. Resolved before anything is sent.
struct AccountContext {
  std::string api_url;  // no trailing "/"
  std::string email;    // as resolved, unchanged
};

// Removes every trailing "/" of the URL, so that paths beginning with "/api/"
// can be appended; the email is kept exactly as given.
AccountContext new_account_context(std::string_view api_url, std::string_view email);

}  // namespace korvella::session
