#include "api/request_shapes.hpp"

#include <nlohmann/json.hpp>

namespace korvella::api {

namespace detail {

PreparedRequest prepare(const ApiClient& client, std::string method, std::string_view path,
                        std::string_view access_token) {
  auto request = client.request(std::move(method), path);
  request.bearer(access_token);
  return request;
}

void write_json_body(PreparedRequest& request, const JsonBody& body) {
  try {
    std::string text = body.dump();
    request.json_body(SecretString(text));
    // Bodies carry key material and secrets; the writer's copy goes too.
    wipe(text.data(), text.size());
  } catch (const nlohmann::json::exception& e) {
    request.fail(std::string("builder error: ") + e.what());
  }
}

PreparedRequest prepare_json(const ApiClient& client, std::string method, std::string_view path,
                             std::string_view access_token, const JsonBody& body) {
  auto request = prepare(client, std::move(method), path, access_token);
  write_json_body(request, body);
  return request;
}

}  // namespace detail

namespace {

Result<void> send_expecting_success(PreparedRequest request) {
  TRY_ASSIGN(Answer answer, send_with_retry(std::move(request)));
  return ensure_success(std::move(answer));
}

}  // namespace

Result<void> post_json_no_content(const ApiClient& client, std::string_view path,
                                  std::string_view access_token, const JsonBody& body) {
  return send_expecting_success(detail::prepare_json(client, "POST", path, access_token, body));
}

Result<void> put_json_no_content(const ApiClient& client, std::string_view path,
                                 std::string_view access_token, const JsonBody& body) {
  return send_expecting_success(detail::prepare_json(client, "PUT", path, access_token, body));
}

Result<void> delete_no_content(const ApiClient& client, std::string_view path,
                               std::string_view access_token) {
  return send_expecting_success(detail::prepare(client, "DELETE", path, access_token));
}

Result<void> delete_json_no_content(const ApiClient& client, std::string_view path,
                                    std::string_view access_token, const JsonBody& body) {
  return send_expecting_success(detail::prepare_json(client, "DELETE", path, access_token, body));
}

}  // namespace korvella::api
