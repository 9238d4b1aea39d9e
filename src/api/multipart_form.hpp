#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvella::api {

// One part of a multipart/form-data body (RFC 7578).
struct FormPart {
  std::string name;
  std::vector<std::uint8_t> data;
  std::optional<std::string> file_name;     // present for a file part
  std::optional<std::string> content_type;  // absent: the part announces none
};

// A form body; the HTTP client streams it, so a request carrying one is sent once.
struct MultipartForm {
  std::vector<FormPart> parts;
};

// Whether `text` reads as a media type: type "/" subtype, each an RFC 9110
// token, then any number of ";" parameters whose value is a token or a quoted
// string, with optional white space around the separators.
bool is_media_type(std::string_view text);

}  // namespace korvella::api
