#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/transport_error.hpp"

namespace korvella::api {

struct AnswerHeader {
  std::string name;  // as the service spelled it
  std::string value;
};

// One answer of the service, its body read whole. When the connection broke off
// or timed out after the headers had arrived, `body_error` says why and `body`
// holds what came before.
class Answer {
 public:
  Answer(std::uint16_t status, std::vector<AnswerHeader> headers, std::string body,
         std::optional<TransportError> body_error = std::nullopt)
      : m_status(status),
        m_headers(std::move(headers)),
        m_body(std::move(body)),
        m_body_error(std::move(body_error)) {}
  // Bodies carry tokens and key material: wiped before the memory is freed.
  ~Answer();
  Answer(Answer&& other) noexcept;
  Answer& operator=(Answer&& other) noexcept;
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;

  std::uint16_t status() const { return m_status; }
  bool is_success() const { return m_status >= 200 && m_status <= 299; }
  const std::vector<AnswerHeader>& headers() const { return m_headers; }
  // The first header of that name (compared without regard to case).
  std::optional<std::string_view> header(std::string_view name) const;

  const std::string& body() const { return m_body; }
  const std::optional<TransportError>& body_error() const { return m_body_error; }

 private:
  std::uint16_t m_status;
  std::vector<AnswerHeader> m_headers;
  std::string m_body;
  std::optional<TransportError> m_body_error;
};

}  // namespace korvella::api
