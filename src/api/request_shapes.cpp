/*
 * Turns a request shape and its payload into a PreparedRequest. The send template calls start
 * first for the method, channel, token and write mark, then the add overload that fits the
 * payload's type, and only then hands the request on to be sent.
 */
#include "api/request_shapes.hpp"

#include <nlohmann/json.hpp>

namespace korvella::api {

void JsonPayload::write_to(PreparedRequest& request) const {
  if (const auto* text = std::get_if<const SecretString*>(&m_body)) {
    // Copies the text, so the caller's payload stays whole for the second send that
    // send_with_refresh may make.
    request.json_body(**text);
    return;
  }
  try {
    std::string text = std::get<const JsonBody*>(m_body)->dump();
    request.json_body(SecretString(text));
    // Bodies carry key material and secrets; the writer's copy goes too.
    wipe(text.data(), text.size());
  } catch (const nlohmann::json::exception& e) {
    // The add overloads for JSON still return success after this; the failure stays in the request
    // and comes out when it is sent.
    request.fail(std::string("builder error: ") + e.what());
  }
}

namespace detail {

PreparedRequest start(const RequestShape& shape, const ApiClient& client, std::string_view path,
                      std::string_view access_token) {
  std::string method(method_name(shape.method));
  auto request = shape.channel == Channel::transfer ? client.transfer_request(std::move(method), path)
                                                    : client.request(std::move(method), path);
  request.bearer(access_token);
  // The shape decides, not the method: post_json_read is a POST with writes set to false and is
  // not marked.
  if (shape.writes) request.as_write();
  return request;
}

Result<void> add(PreparedRequest&, const NoPayload&) { return {}; }

Result<void> add(PreparedRequest& request, const JsonPayload& payload) {
  payload.write_to(request);
  return {};
}

Result<void> add(PreparedRequest& request, const KeyedJsonPayload& payload) {
  request.add_header("Idempotency-Key", SecretString(payload.idempotency_key));
  payload.body.write_to(request);
  return {};
}

Result<void> add(PreparedRequest& request, const AttachmentUpload& upload) {
  // A form that cannot be made returns its error from here, before send reaches send_with_retry.
  TRY_ASSIGN(MultipartForm form, attachment_form(upload));
  request.form_body(std::move(form));
  return {};
}

}  // namespace detail

}  // namespace korvella::api
