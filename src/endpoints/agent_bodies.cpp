#include "endpoints/agent_bodies.hpp"

#include "endpoints/body_fields.hpp"

namespace korvella::endpoints {

using body::always;
using body::omitted_when_absent;

const BodyTable& body_table(BodyTag<CreateAgentRequest>) {
  using R = CreateAgentRequest;
  static constexpr BodyField fields[] = {
      always<&R::id>("id"),
      always<&R::encrypted_content>("encryptedContent"),
      always<&R::x25519_public_key>("x25519PublicKey"),
      omitted_when_absent<&R::ed25519_public_key>("ed25519PublicKey"),
  };
  static constexpr BodyTable table{"CreateAgentRequest", fields};
  return table;
}

const BodyTable& body_table(BodyTag<SealAgentDekRequest>) {
  using R = SealAgentDekRequest;
  static constexpr BodyField fields[] = {
      always<&R::sealed_dek>("sealedDek"),
  };
  static constexpr BodyTable table{"SealAgentDekRequest", fields};
  return table;
}

}  // namespace korvella::endpoints
