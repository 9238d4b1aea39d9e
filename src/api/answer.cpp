/*
 * Governs how an answer gives up its body and how its headers are searched. The destructor and
 * move assignment wipe the body they hold, and both moves leave the source with an empty one.
 */
#include "api/answer.hpp"

#include "api/http_text.hpp"
#include "base/secret.hpp"

namespace korvella::api {

namespace {

void wipe_body(std::string& body) {
  if (!body.empty()) wipe(body.data(), body.size());
  body.clear();
}

}  // namespace

Answer::~Answer() { wipe_body(m_body); }

Answer::Answer(Answer&& other) noexcept
    : m_status(other.m_status),
      m_headers(std::move(other.m_headers)),
      m_body(std::exchange(other.m_body, {})),
      m_body_error(std::move(other.m_body_error)) {}

Answer& Answer::operator=(Answer&& other) noexcept {
  if (this != &other) {
    // The old body has to be wiped before it is replaced, or its bytes would be released unwiped.
    wipe_body(m_body);
    m_status = other.m_status;
    m_headers = std::move(other.m_headers);
    m_body = std::exchange(other.m_body, {});
    m_body_error = std::move(other.m_body_error);
  }
  return *this;
}

// The view points into this answer's headers and must not outlive them.
std::optional<std::string_view> Answer::header(std::string_view name) const {
  for (const auto& h : m_headers)
    if (equal_ignoring_ascii_case(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

}  // namespace korvella::api
