#include "support/project_fixtures.hpp"

#include <stdexcept>

#include "crypto/base64.hpp"
#include "crypto/sealed_blob.hpp"

namespace korvella::testing {

std::string sealed_v2(std::string_view json, ByteView key, std::string_view binding) {
  auto sealed = crypto::seal_document_v2(as_bytes(json), key, binding);
  if (!sealed) throw std::runtime_error(sealed.error().display());
  return *sealed;
}

std::string sealed_v3(std::string_view json, ByteView key, std::string_view binding, std::uint8_t epoch) {
  auto sealed = crypto::seal_document_v3(as_bytes(json), key, binding, epoch);
  if (!sealed) throw std::runtime_error(sealed.error().display());
  return *sealed;
}

std::string sealed_by_newer_client() {
  Bytes blob(60, 0x5a);
  blob[0] = 4;
  blob[1] = 1;
  blob[2] = 0;
  return crypto::encode_base64(blob);
}

void serve_owner_project_keys(FakeService& service, const TestAccount& owner, std::string_view project_id,
                              const std::map<std::uint8_t, std::uint8_t>& epochs) {
  auto records = nlohmann::json::array();
  for (const auto& [epoch, fill] : epochs)
    records.push_back({{"keyEpoch", epoch}, {"wrappedRkDek", owner_copy(key_of(fill), owner.dek)}});
  const std::string id(project_id);
  service.on_json("GET", "/api/sharing/resource-keys/" + id + "/epochs?kind=Project", {{"epochs", records}});
  if (!epochs.empty()) {
    const auto& [epoch, fill] = *epochs.rbegin();
    service.on_json("GET", "/api/sharing/resource-keys/" + id + "?kind=Project",
                    {{"keyEpoch", epoch}, {"wrappedRkDek", owner_copy(key_of(fill), owner.dek)}});
  }
  service.on_json("POST", "/api/sharing/resources/read-materials",
                  {{"ownerKeyrings", {{{"resourceId", id}, {"resourceKind", "Project"}, {"epochs", records}}}},
                   {"memberKeyrings", nlohmann::json::array()},
                   {"legacyGrants", nlohmann::json::array()},
                   {"wrapsByParent", nlohmann::json::array()}});
}

void serve_no_grants(FakeService& service) {
  service.on_json("GET", "/api/sharing/grants", {{"grants", nlohmann::json::array()}});
}

nlohmann::json org_json(std::string_view id, std::int32_t epoch) {
  return {{"id", id}, {"ownerUserId", "owner-1"}, {"currentOrgKeyEpoch", epoch}};
}

void serve_org(FakeService& service, const TestAccount& admin, const nlohmann::json& org,
               const std::map<std::int32_t, std::uint8_t>& admin_seals) {
  service.on_json("GET", "/api/orgs/", {{"orgs", {org}}});
  auto grants = nlohmann::json::array();
  for (const auto& [epoch, fill] : admin_seals) {
    grants.push_back({{"kind", "AdminSeal"},
                      {"granteeUserId", "me"},
                      {"sealedBlob", sealed_to(key_of(fill), admin.x25519_public_key)},
                      {"keyEpoch", epoch}});
  }
  service.on_json("GET", "/api/orgs/" + org.at("id").get<std::string>() + "/key-grants", {{"grants", grants}});
}

}  // namespace korvella::testing
