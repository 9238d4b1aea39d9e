#pragma once

#include "crypto/content_readers.hpp"
#include "json/record.hpp"

namespace korvella::records {

// The opened name document of labels, projects, sections, calendars, agents,
// workflow states, organizations and organization labels. The sealing layer
// owns the document and its field table; this is its reader among the records.
using NamedContent = crypto::NamedContent;

json::ReadResult<NamedContent> deserialize_named_content(json::Reader& reader);

}  // namespace korvella::records
