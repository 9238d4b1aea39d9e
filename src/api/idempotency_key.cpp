/*
 * Holds no state: each call gives a different key, so a caller that repeats a write must keep the
 * first.
 */
#include "api/idempotency_key.hpp"

#include "crypto/uuid_v7.hpp"

namespace korvella::api {

std::string new_idempotency_key() { return "cli-" + crypto::new_uuid_v7(); }

}  // namespace korvella::api
