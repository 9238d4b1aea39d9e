/*
 * Builds the two kinds of StoreError, each pairing its kind with the matching fixed prefix before
 * the caller's detail.
 */
#include "platform/credential_store.hpp"

namespace korvella::platform {

StoreError store_unavailable(std::string_view detail) {
  return {StoreError::Kind::unavailable, "Couldn't access platform secure storage: " + std::string(detail)};
}

StoreError store_failure(std::string_view detail) {
  return {StoreError::Kind::failure, "Platform secure storage failure: " + std::string(detail)};
}

}  // namespace korvella::platform
