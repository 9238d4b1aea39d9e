#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

#include "core/trust/trust_files.hpp"
#include "crypto/resource_keyring.hpp"
#include "session/session.hpp"
#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"
#include "support/temp_dir.hpp"

// One account's trust files in a configuration folder of their own, for the
// tests of the rules that read and write them.
namespace korvella::testing {

// The fingerprint of key_of(fill), as the key ledger writes it.
std::string key_fingerprint_of(std::uint8_t fill);

// A ring holding key_of(fill) at each epoch given as {epoch, fill}.
crypto::ResourceKeyring ring_of(std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> keys);

// A session (data key key_of(0x11)) against a fake service, whose
// configuration folder is a fresh one.
struct TrustFolderTest : ::testing::Test {
  TempDir dir;
  FakeService service;
  session::Session session = session_for(service, key_of(0x11));
  std::filesystem::path ledger_path = dir.path() / core::trust::k_key_epochs_file.name;
  std::filesystem::path pending_path = dir.path() / core::trust::k_pending_keys_file.name;

  TrustFolderTest() { session.state_dir = dir.path(); }
};

}  // namespace korvella::testing
