#pragma once

#include <optional>
#include <string>

#include "crypto/secret.hpp"
#include "json/record.hpp"

namespace korvella::records {

// The opened name document of labels, projects, sections, calendars, agents,
// workflow states, organizations and organization labels. Opened plaintext is
// kept in wiping buffers.
struct NamedContent {
  crypto::SecretString name;
  std::optional<crypto::SecretString> color;
  std::optional<crypto::SecretString> description;
};

const json::RecordTable& record_table(json::Tag<NamedContent>);

json::ReadResult<NamedContent> deserialize_named_content(json::Reader& reader);

}  // namespace korvella::records
