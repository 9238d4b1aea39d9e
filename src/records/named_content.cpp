#include "records/named_content.hpp"

namespace korvella::records {

json::ReadResult<NamedContent> deserialize_named_content(json::Reader& reader) {
  return json::read<NamedContent>(reader);
}

}  // namespace korvella::records
