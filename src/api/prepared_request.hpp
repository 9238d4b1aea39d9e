#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "api/multipart_form.hpp"
#include "api/transport_error.hpp"
#include "base/secret.hpp"

namespace korvella::api {

class HttpClient;

// Header values may be bearer tokens, idempotency keys or storage signatures:
// they are kept in wiping storage like every other secret.
struct RequestHeader {
  std::string name;
  SecretString value;
};

// Says whether a redirect target may be followed; gives the reason when not.
using RedirectCheck = std::function<std::optional<std::string>(std::string_view url)>;

// A request ready to be sent on one HTTP client. A step that fails while the
// request is being prepared (an address that does not parse, a body that cannot
// be written) is kept and comes out when the request is sent, so callers build
// requests without checking each step.
class PreparedRequest {
 public:
  using Body = std::variant<std::monostate, SecretString, MultipartForm>;

  PreparedRequest(const HttpClient& client, std::string method, std::string url);

  const HttpClient& client() const { return *m_client; }
  const std::string& method() const { return m_method; }
  const std::string& url() const { return m_url; }
  const std::vector<RequestHeader>& headers() const { return m_headers; }
  const Body& body() const { return m_body; }
  const std::optional<TransportError>& failure() const { return m_failure; }
  const RedirectCheck& redirect_check() const { return m_redirect_check; }
  bool is_write() const { return m_write; }

  // Adds the header beside any of the same name.
  PreparedRequest& add_header(std::string name, SecretString value);
  PreparedRequest& bearer(std::string_view access_token);
  // Sets the body, and "Content-Type: application/json" unless one is set.
  PreparedRequest& json_body(SecretString json_text);
  PreparedRequest& form_body(MultipartForm form);
  // Marks the request failed; the first failure is the one reported.
  PreparedRequest& fail(std::string description);
  // Follow redirects, each target passing `check`; without one none is followed.
  PreparedRequest& follow_redirects(RedirectCheck check);
  // The request changes what the service holds: once it has gone out, a lost,
  // cut or late answer leaves the write perhaps applied (TransportError).
  PreparedRequest& as_write();

  bool has_header(std::string_view name) const;
  // The copy kept for a repetition; none for a streamed body or a failed request.
  std::optional<PreparedRequest> try_clone() const;

 private:
  const HttpClient* m_client;
  std::string m_method;
  std::string m_url;
  std::vector<RequestHeader> m_headers;
  Body m_body;
  std::optional<TransportError> m_failure;
  RedirectCheck m_redirect_check;
  bool m_write = false;
};

}  // namespace korvella::api
