#include "endpoints/body_table.hpp"

#include "endpoints/body_fields.hpp"

namespace korvella::endpoints {

nlohmann::ordered_json write_body_object(const BodyTable& table, const void* record) {
  auto object = nlohmann::ordered_json::object();
  for (const BodyField& field : table.fields) field.write(object, field.key, record);
  return object;
}

WrittenBody::WrittenBody(const BodyTable& table, const void* record)
    : m_json(std::make_unique<nlohmann::ordered_json>(write_body_object(table, record))) {}

WrittenBody::WrittenBody(std::unique_ptr<nlohmann::ordered_json> json) : m_json(std::move(json)) {}

std::optional<WrittenBody> WrittenBody::from_json_text(std::string_view json_text) {
  auto value = nlohmann::ordered_json::parse(json_text, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  return WrittenBody(std::make_unique<nlohmann::ordered_json>(std::move(value)));
}

WrittenBody WrittenBody::empty_object() {
  return WrittenBody(std::make_unique<nlohmann::ordered_json>(nlohmann::ordered_json::object()));
}

WrittenBody::WrittenBody(WrittenBody&&) noexcept = default;
WrittenBody& WrittenBody::operator=(WrittenBody&&) noexcept = default;
WrittenBody::~WrittenBody() = default;

std::string WrittenBody::text() const {
  try {
    return m_json->dump();
  } catch (const nlohmann::json::exception&) {
    // Only text that is not UTF-8 fails to write; the request shapes refuse it
    // the same way when the body is sent.
    return {};
  }
}

}  // namespace korvella::endpoints
