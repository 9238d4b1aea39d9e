#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "records/content_documents.hpp"

namespace korvella::testing {

// Builds the named document from a vector's "fields" object (JSON keys as the
// documents write them) and encodes it with the document's own writer.
CryptoResult<SecretBytes> encode_from_fields(const std::string& type, const nlohmann::json& fields);

}  // namespace korvella::testing
