/*
 * Collects the parts of one HTTP request and carries them, with the first failure met on the way,
 * to the client that will send it. The constructor checks the method and the URL, add_header
 * checks its name and value, and the steps return the object so that calls can be chained. A
 * refused step does not break the chain, so a caller that must know at once looks at failure().
 */
#include "api/prepared_request.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "api/http_text.hpp"

namespace korvella::api {

namespace {

// The client talks HTTP and nothing else: a base URL or a storage address
// naming another scheme must not reach a file or another protocol.
std::optional<std::string> url_problem(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  if (!handle) return "out of memory";
  // With flags 0 libcurl does not guess a missing scheme: "host/path" fails here and gives
  // libcurl's own error text.
  if (CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK)
    return curl_url_strerror(rc);
  char* scheme = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return "no scheme";
  // Copied first, because libcurl allocated the text and the next line gives it back.
  std::string s = scheme;
  curl_free(scheme);
  if (s != "http" && s != "https") return "URL scheme is not allowed";
  return std::nullopt;
}

}  // namespace

PreparedRequest::PreparedRequest(const HttpClient& client, std::string method, std::string url)
    : m_client(&client), m_method(std::move(method)), m_url(std::move(url)) {
  // The checks read the members, since the parameters have been moved from by now. When the method
  // and the URL are both bad, the method is the failure that is kept.
  if (!is_http_token(m_method)) fail("builder error: invalid HTTP method");
  if (auto problem = url_problem(m_url)) fail(fmt::format("builder error: {}", *problem));
}

PreparedRequest& PreparedRequest::add_header(std::string name, SecretString value) {
  // A line break or NUL in a value would start a header of its own on the wire.
  if (!is_http_token(name)) fail("builder error: invalid HTTP header name");
  // The explicit length 3 keeps the NUL in the searched set; read as a C string, the literal would
  // end before it.
  if (value.view().find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    fail("builder error: failed to parse header value");
  m_headers.push_back({std::move(name), std::move(value)});
  return *this;
}

PreparedRequest& PreparedRequest::bearer(std::string_view access_token) {
  SecretString value("Bearer ");
  value.append(access_token);
  return add_header("Authorization", std::move(value));
}

PreparedRequest& PreparedRequest::json_body(SecretString json_text) {
  // Looks at the headers added so far, so a caller's own Content-Type has to be added before this
  // call. One added later would stand beside the default, because add_header does not replace.
  if (!has_header("Content-Type")) add_header("Content-Type", SecretString("application/json"));
  m_body = std::move(json_text);
  return *this;
}

PreparedRequest& PreparedRequest::form_body(MultipartForm form) {
  m_body = std::move(form);
  return *this;
}

// Records the failure without throwing, so the step that called it runs on to its end.
PreparedRequest& PreparedRequest::fail(std::string description) {
  if (!m_failure) m_failure = TransportError{TransportError::Kind::other, std::move(description)};
  return *this;
}

PreparedRequest& PreparedRequest::follow_redirects(RedirectCheck check) {
  m_redirect_check = std::move(check);
  return *this;
}

PreparedRequest& PreparedRequest::as_write() {
  m_write = true;
  return *this;
}

bool PreparedRequest::has_header(std::string_view name) const {
  return std::any_of(m_headers.begin(), m_headers.end(),
                     [&](const RequestHeader& h) { return equal_ignoring_ascii_case(h.name, name); });
}

std::optional<PreparedRequest> PreparedRequest::try_clone() const {
  // An empty result does not stop the sending: send_with_retry then sends the original once, which
  // is also how a kept failure reaches the client.
  if (m_failure || std::holds_alternative<MultipartForm>(m_body)) return std::nullopt;
  return *this;
}

}  // namespace korvella::api
