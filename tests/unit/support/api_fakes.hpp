#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "api/api_client.hpp"
#include "api/decoder.hpp"
#include "api/refresh_and_repeat.hpp"

namespace korvella::testing {

// A clock for the HTTP 429 schedule that records the waits instead of waiting.
class FakeRetryTiming {
 public:
  explicit FakeRetryTiming(std::optional<std::uint32_t> subsecond_nanos = 0);
  std::shared_ptr<const api::RetryTiming> timing() const { return m_timing; }
  std::vector<std::chrono::milliseconds> waits() const;

 private:
  struct Log {
    std::mutex mutex;
    std::vector<std::chrono::milliseconds> waits;
  };
  std::shared_ptr<Log> m_log;
  std::shared_ptr<const api::RetryTiming> m_timing;
};

// A client with short time-outs (so time-out tests take a fraction of a second)
// and the given clock.
api::ApiClient test_client(const std::string& base_url, const FakeRetryTiming& timing,
                           std::chrono::milliseconds request_timeout = std::chrono::milliseconds(2000),
                           std::chrono::milliseconds connect_timeout = std::chrono::milliseconds(2000));

// A session whose refresh swaps "tok-1" for "tok-2", or fails as told.
class FakeTokenSession final : public api::TokenSession {
 public:
  explicit FakeTokenSession(api::ApiClient client) : m_client(std::move(client)) {}
  const api::ApiClient& client() const override { return m_client; }
  SecretString access_token() const override { return SecretString(m_token); }
  Result<void> refresh() override;

  int refreshes = 0;
  std::optional<CliError> refusal;  // what refresh() fails with, if set

 private:
  api::ApiClient m_client;
  std::string m_token = "tok-1";
};

// Any JSON value; stands in for a record's reader in the transport tests.
api::Decoder<nlohmann::json> json_value_decoder();
// Only a JSON object with a string "id": a record that a body can fail to be.
api::Decoder<std::string> id_decoder();
api::ListDecoder<std::string> id_list_decoder();

}  // namespace korvella::testing
