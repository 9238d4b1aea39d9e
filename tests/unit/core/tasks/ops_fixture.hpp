#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/secret.hpp"
#include "core/op_outcome.hpp"
#include "records/content_documents.hpp"
#include "records/content_sealing.hpp"
#include "session/session.hpp"
#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"
#include "support/task_fixtures.hpp"

// The task operations against a fake service, with an account whose data key
// is all 0x11 bytes.
namespace korvella::testing {

class TaskOpsTest : public ::testing::Test {
 protected:
  FakeService service;
  SecretBytes dek = key_of(0x11);
  session::Session session = session_for(service, dek);

  // The key of a shared resource at an epoch, in these tests.
  static SecretBytes resource_key(int epoch) { return key_of(static_cast<std::uint8_t>(0xA0 + epoch)); }

  // Task `task_id` of project "p1" is shared under its own resource
  // `resource`: the account holds that resource's key as its owner at each of
  // `held` epochs, and the task's rekey route names `route_epoch` as the epoch
  // to write at.
  void share_task(std::string_view task_id, std::string_view resource, std::initializer_list<int> held,
                  int route_epoch) {
    service.on_json("GET", "/api/sharing/grants", {{"grants", nlohmann::json::array()}});
    service.on_json("GET", "/api/sharing/resources/p1/wraps", {{"wraps", nlohmann::json::array()}});
    nlohmann::json epochs = nlohmann::json::array();
    for (const int epoch : held)
      epochs.push_back({{"keyEpoch", epoch}, {"wrappedRkDek", owner_copy(resource_key(epoch), dek)}});
    service.on_json("GET", "/api/sharing/resource-keys/" + std::string(resource) + "/epochs?kind=Task",
                    {{"epochs", epochs}});
    service.on_json("GET", "/api/tasks/" + std::string(task_id) + "/rekey-route",
                    {{"canonicalResourceId", resource},
                     {"authorityResourceId", resource},
                     {"keyEpoch", route_epoch},
                     {"authorityKeyEpoch", route_epoch},
                     {"usesProjectKeyDirectly", false},
                     {"isPrivate", false},
                     {"invalid", false}});
  }

  // Only the requests that write (everything but GET).
  std::vector<std::string> writes() const {
    std::vector<std::string> out;
    for (const std::string& call : service.calls())
      if (call.rfind("GET ", 0) != 0) out.push_back(call);
    return out;
  }
};

// The JSON record of a shared task `id` of project "p1" under resource `resource`.
inline nlohmann::json shared_task_json(std::string_view id, std::string_view resource,
                                       const nlohmann::json& extra = nlohmann::json::object()) {
  nlohmann::json task = task_json(id, "p1", {{"resourceId", resource}, {"resourceKind", "Task"}});
  task.update(extra);
  return task;
}

// A task document {title, details} sealed like a private task's content.
inline std::string sealed_title(std::string_view title, ByteView key, std::string_view binding) {
  const records::TaskContent content{SecretString(title), std::nullopt};
  auto sealed = records::seal_content(content, key, binding);
  EXPECT_TRUE(sealed.has_value());
  return sealed.value_or("");
}

// The same at a resource key's epoch.
inline std::string sealed_title_v3(std::string_view title, ByteView key, std::string_view binding,
                                   std::uint8_t epoch) {
  const records::TaskContent content{SecretString(title), std::nullopt};
  auto sealed = records::seal_content_v3(content, key, binding, epoch);
  EXPECT_TRUE(sealed.has_value());
  return sealed.value_or("");
}

// "Applied"/"DryRun"/"Conflict" with the action, for messages.
inline std::string kind_of(const core::OpOutcome& outcome) {
  switch (outcome.kind()) {
    case core::OpOutcome::Kind::Applied:
      return "Applied";
    case core::OpOutcome::Kind::DryRun:
      return "DryRun " + outcome.action();
    case core::OpOutcome::Kind::Conflict:
      return "Conflict";
  }
  return "?";
}

}  // namespace korvella::testing
