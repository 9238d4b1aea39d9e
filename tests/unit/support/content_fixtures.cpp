/*
 * Turns a JSON object of plain strings into one of the content document types, chosen by its type
 * name, and runs `encode_content` on it. Required fields go through `req`, which throws when the
 * key is missing, and optional ones through `opt`, which maps both a missing key and a JSON null
 * to no value. A name that matches no branch fails the running test and also comes back as an
 * error.
 */
#include "support/content_fixtures.hpp"

#include <gtest/gtest.h>

namespace korvella::testing {

namespace {

SecretString req(const nlohmann::json& fields, const char* key) {
  return SecretString(fields.at(key).get<std::string>());
}

std::optional<SecretString> opt(const nlohmann::json& fields, const char* key) {
  // The `contains` check has to come first, since `operator[]` on a const object requires the key
  // to exist.
  if (!fields.contains(key) || fields[key].is_null()) return std::nullopt;
  return SecretString(fields[key].get<std::string>());
}

}  // namespace

CryptoResult<SecretBytes> encode_from_fields(const std::string& type, const nlohmann::json& f) {
  using namespace records;
  if (type == "TaskContent") return encode_content(TaskContent{req(f, "title"), opt(f, "details")});
  if (type == "HabitContent")
    return encode_content(HabitContent{req(f, "name"), opt(f, "description"), opt(f, "unit")});
  if (type == "NamedContent")
    return encode_content(NamedContent{req(f, "name"), opt(f, "color"), opt(f, "description")});
  if (type == "CommentContent") return encode_content(CommentContent{req(f, "body")});
  if (type == "AttachmentContent")
    return encode_content(AttachmentContent{req(f, "fileName"), opt(f, "thumbnailDataUrl")});
  if (type == "CalendarBlockContent") {
    return encode_content(CalendarBlockContent{req(f, "title"), opt(f, "location"), opt(f, "description")});
  }
  if (type == "HabitCategoryContent")
    return encode_content(HabitCategoryContent{req(f, "name"), req(f, "iconKey")});
  if (type == "ChecklistItemContent") return encode_content(ChecklistItemContent{req(f, "text")});
  if (type == "CheckInContent") return encode_content(CheckInContent{opt(f, "note")});
  ADD_FAILURE() << "unknown document " << type;
  return std::unexpected(CryptoError::format("unknown document"));
}

}  // namespace korvella::testing
