#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.hpp"
#include "session/session.hpp"
#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"

// Habit, category, check-in, calendar and block records as the service
// answers them, and a fixture for the operations on them: a fake service and
// an account whose data key is all 0x22 bytes.
namespace korvella::testing {

// Each record with the members the service always sends; `extra` merged in.
nlohmann::json habit_json(std::string_view id, const nlohmann::json& extra = nlohmann::json::object());
nlohmann::json habit_category_json(std::string_view id, const nlohmann::json& extra = nlohmann::json::object());
nlohmann::json check_in_json(std::string_view id, std::string_view habit_id, std::string_view date,
                             const nlohmann::json& extra = nlohmann::json::object());
nlohmann::json calendar_json(std::string_view id, const nlohmann::json& extra = nlohmann::json::object());
nlohmann::json calendar_block_json(std::string_view id, const nlohmann::json& extra = nlohmann::json::object());

// A JSON document sealed under `key` (scheme 2) with `binding`, as base64.
std::string sealed_json(const nlohmann::json& document, ByteView key, std::string_view binding);

class PlannerOpsTest : public ::testing::Test {
 protected:
  FakeService service;
  SecretBytes dek = key_of(0x22);
  session::Session session = session_for(service, dek);

  // Every request but the reads.
  std::vector<std::string> writes() const;
  // The plaintext JSON of `sealed` under the account key and `binding`; a
  // failure to open fails the test and gives null.
  nlohmann::json opened_under(const nlohmann::json& sealed, std::string_view binding) const;
  // The same as the plaintext sealed, keys in the order they were written.
  std::string opened_text(const nlohmann::json& sealed, std::string_view binding) const;
};

}  // namespace korvella::testing
