/*
 * Reads a JSON string by way of a plain string, whose bytes are wiped whether or not the read
 * succeeds; on failure `out` stays as it was.
 */
#include "session/secret_text_codec.hpp"

#include <string>

namespace korvella::session {

bool SecretTextCodec::read(json::Reader& reader, crypto::SecretString& out) {
  std::string text;
  const bool ok = reader.read_string(text);
  if (ok) out = crypto::SecretString(text);
  crypto::wipe(text.data(), text.size());
  return ok;
}

}  // namespace korvella::session
