#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/secret.hpp"
#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"

// Sealed names and project keys as the service holds them, for the tests of
// the project, section, workflow and label operations.
namespace korvella::testing {

// A document's JSON sealed under a key with a binding: scheme 2, or scheme 3
// at an epoch.
std::string sealed_v2(std::string_view json, ByteView key, std::string_view binding);
std::string sealed_v3(std::string_view json, ByteView key, std::string_view binding, std::uint8_t epoch);

// A well-formed blob of a scheme newer than this build opens.
std::string sealed_by_newer_client();

// Serves this account's owner copies of a project's keys, {epoch: key fill},
// on every road the operations take: the current key, the epoch list, and the
// batched read materials (which answer for this project only).
void serve_owner_project_keys(FakeService& service, const TestAccount& owner, std::string_view project_id,
                              const std::map<std::uint8_t, std::uint8_t>& epochs);

// No grants at all: the member door is closed.
void serve_no_grants(FakeService& service);

// An organization record at a key epoch.
nlohmann::json org_json(std::string_view id, std::int32_t epoch);

// The organization listing holds `org`; its key grants are this account's
// "AdminSeal" grants, {epoch: private key fill}, in that order.
void serve_org(FakeService& service, const TestAccount& admin, const nlohmann::json& org,
               const std::map<std::int32_t, std::uint8_t>& admin_seals);

}  // namespace korvella::testing
