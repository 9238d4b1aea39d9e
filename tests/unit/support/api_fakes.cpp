/*
 * Supplies the test doubles for the API client: a retry clock that notes waits without sleeping, a
 * session whose token changes on refresh, a client built with that clock, and decoders for small
 * JSON bodies. The decoders report bad input as an error result instead of throwing, and both id
 * decoders rest on the same check of one object.
 */
#include "support/api_fakes.hpp"

#include <stdexcept>

namespace korvella::testing {

FakeRetryTiming::FakeRetryTiming(std::optional<std::uint32_t> subsecond_nanos)
    : m_log(std::make_shared<Log>()) {
  // The callback holds the log itself and not this object, so a client may go on using the timing
  // after the FakeRetryTiming is gone.
  auto log = m_log;
  m_timing = std::make_shared<const api::RetryTiming>(api::RetryTiming{
      [log](std::chrono::milliseconds wait) {
        std::lock_guard lock(log->mutex);
        log->waits.push_back(wait);
      },
      [subsecond_nanos] { return subsecond_nanos; },
  });
}

std::vector<std::chrono::milliseconds> FakeRetryTiming::waits() const {
  // The same lock the callback takes, so the list can be copied while another thread adds to it.
  std::lock_guard lock(m_log->mutex);
  return m_log->waits;
}

Result<void> FakeTokenSession::refresh() {
  // Counted before the refusal is checked, so failed refreshes count too; the token changes only
  // on success.
  ++refreshes;
  if (refusal) return std::unexpected(*refusal);
  m_token = "tok-2";
  return {};
}

api::ApiClient test_client(const std::string& base_url, const FakeRetryTiming& timing,
                           std::chrono::milliseconds request_timeout,
                           std::chrono::milliseconds connect_timeout) {
  auto client = api::new_client(base_url, {connect_timeout, request_timeout, timing.timing()});
  if (!client) throw std::runtime_error(client.error().display());
  return std::move(*client);
}

api::Decoder<nlohmann::json> json_value_decoder() {
  return [](std::string_view text) -> Result<nlohmann::json> {
    // The false turns exceptions off: bad text comes back as a discarded value.
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) return std::unexpected(CliError::json("not JSON at line 1 column 1"));
    return value;
  };
}

namespace {
Result<std::string> id_of(const nlohmann::json& value) {
  // The order matters: indexing a const JSON object with a missing key is undefined, so contains
  // comes first.
  if (!value.is_object() || !value.contains("id") || !value["id"].is_string())
    return std::unexpected(CliError::json("missing field `id` at line 1 column 1"));
  return value["id"].get<std::string>();
}
}  // namespace

api::Decoder<std::string> id_decoder() {
  return [](std::string_view text) -> Result<std::string> {
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) return std::unexpected(CliError::json("expected value at line 1 column 1"));
    return id_of(value);
  };
}

api::ListDecoder<std::string> id_list_decoder() {
  return [](std::string_view text) -> Result<std::vector<std::string>> {
    auto value = nlohmann::json::parse(text, nullptr, false);
    // A discarded value is no array either, so text that is not JSON ends here with the same
    // message.
    if (!value.is_array()) return std::unexpected(CliError::json("invalid type: expected a sequence"));
    std::vector<std::string> ids;
    for (const auto& element : value) {
      auto id = id_of(element);
      // One bad element fails the whole list; no partial list is returned.
      if (!id) return std::unexpected(id.error());
      ids.push_back(*id);
    }
    return ids;
  };
}

}  // namespace korvella::testing
