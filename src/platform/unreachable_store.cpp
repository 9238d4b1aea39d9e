/*
 * Opens the credential store, turning a failure into a store object so that callers receive no
 * separate error.
 */
#include "platform/unreachable_store.hpp"

#include "platform/credential_store_factory.hpp"

namespace korvella::platform {

std::unique_ptr<CredentialStore> open_credential_store_or_unreachable() {
  auto store = open_credential_store();
  if (store) return std::move(*store);
  return std::make_unique<UnreachableStore>(store.error().message());
}

}  // namespace korvella::platform
