#include "api/idempotency_key.hpp"

#include "platform/uuid_v7.hpp"

namespace korvella::api {

std::string new_idempotency_key() { return "cli-" + platform::new_uuid_v7(); }

}  // namespace korvella::api
