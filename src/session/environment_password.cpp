/*
 * Gives out copies of the account password, either from a process-wide slot or straight from the
 * environment. Once take_environment_password has run, the slot answers and the variable is no
 * longer looked at. The slot has no lock, so it must be filled before other threads read it.
 */
#include "session/environment_password.hpp"

#include "platform/environment.hpp"
#include "session/environment.hpp"

namespace korvella::session {
namespace {

struct TakenPassword {
  bool taken = false;
  std::optional<SecretString> value;
};

TakenPassword& taken_password() {
  static TakenPassword password;
  return password;
}

std::optional<SecretString> from_environment() {
  auto value = platform::env_var(k_env_password);
  if (!value) return std::nullopt;
  std::optional<SecretString> password;
  if (!value->empty()) password.emplace(*value);
  // Wipes the plain text read from the environment before its memory is released.
  wipe(value->data(), value->size());
  return password;
}

}  // namespace

void take_environment_password() {
  TakenPassword& password = taken_password();
  if (password.taken) return;
  password.value = from_environment();
  // Set even when there was no password, so that later reads answer none instead of looking at the
  // environment again.
  password.taken = true;
  platform::erase_env_var(k_env_password);
}

std::optional<SecretString> environment_password() {
  const TakenPassword& password = taken_password();
  if (!password.taken) return from_environment();
  if (!password.value) return std::nullopt;
  return SecretString(password.value->view());
}

}  // namespace korvella::session
