#include "platform/secret_service_store.hpp"

#include <fmt/format.h>
#include <libsecret/secret.h>

#include <filesystem>
#include <string>

namespace korvella::platform {
namespace {

const SecretSchema k_schema = {
    "org.korvella.Credential",
    SECRET_SCHEMA_NONE,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr};

struct ErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

struct TableDeleter {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using Attributes = std::unique_ptr<GHashTable, TableDeleter>;

struct ValueDeleter {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueDeleter>;

Attributes attributes_for(std::string_view service, std::string_view user) {
  const std::string s(service);
  const std::string u(user);
  return Attributes(secret_attributes_build(&k_schema, "service", s.c_str(), "user", u.c_str(), nullptr));
}

// A lost or missing service is "unavailable"; anything the service itself
// refuses (a locked collection, a dismissed prompt) is a failure.
StoreError error_of(GError* raw) {
  ErrorPtr error(raw);
  const std::string message = error ? error->message : "unknown error";
  if (error && error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        return store_unavailable(message);
      default:
        break;
    }
  }
  return store_failure(message);
}

// glib would otherwise try to launch a bus through X11 when none is configured,
// leaving a daemon behind; without one of these there is no session bus to use.
bool session_bus_configured(const EnvLookup& env) {
  if (auto address = env("DBUS_SESSION_BUS_ADDRESS"); address && !address->empty()) return true;
  auto runtime = env("XDG_RUNTIME_DIR");
  std::error_code ec;
  return runtime && !runtime->empty() && std::filesystem::exists(std::filesystem::path(*runtime) / "bus", ec);
}

}  // namespace

struct SecretServiceStore::Connection {
  SecretService* service = nullptr;
  ~Connection() {
    if (service != nullptr) g_object_unref(service);
  }
};

SecretServiceStore::SecretServiceStore(std::unique_ptr<Connection> connection)
    : m_connection(std::move(connection)) {}
SecretServiceStore::~SecretServiceStore() = default;

StoreResult<std::unique_ptr<SecretServiceStore>> SecretServiceStore::connect(const EnvLookup& env) {
  if (!session_bus_configured(env)) return std::unexpected(store_unavailable("no D-Bus session bus"));
  GError* error = nullptr;
  auto connection = std::make_unique<Connection>();
  // Opening a session makes the service answer now, so "unreachable" is known here.
  connection->service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (connection->service == nullptr) {
    ErrorPtr owned(error);
    return std::unexpected(store_unavailable(owned ? owned->message : "no answer"));
  }
  return std::unique_ptr<SecretServiceStore>(new SecretServiceStore(std::move(connection)));
}

StoreResult<std::optional<SecretString>> SecretServiceStore::read(std::string_view service,
                                                                  std::string_view user) {
  Attributes attributes = attributes_for(service, user);
  GError* error = nullptr;
  ValuePtr value(
      secret_service_lookup_sync(m_connection->service, &k_schema, attributes.get(), nullptr, &error));
  if (error != nullptr) return std::unexpected(error_of(error));
  if (!value) return std::optional<SecretString>{};
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  return std::optional<SecretString>(SecretString(std::string_view(bytes, length)));
}

StoreResult<void> SecretServiceStore::write(std::string_view service, std::string_view user,
                                            std::string_view secret) {
  Attributes attributes = attributes_for(service, user);
  ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  const std::string label = fmt::format("korvella: {} ({})", service, user);
  GError* error = nullptr;
  const gboolean stored =
      secret_service_store_sync(m_connection->service, &k_schema, attributes.get(), SECRET_COLLECTION_DEFAULT,
                                label.c_str(), value.get(), nullptr, &error);
  if (!stored) return std::unexpected(error_of(error));
  return {};
}

StoreResult<void> SecretServiceStore::erase(std::string_view service, std::string_view user) {
  Attributes attributes = attributes_for(service, user);
  GError* error = nullptr;
  // FALSE without an error means there was nothing to delete.
  secret_service_clear_sync(m_connection->service, &k_schema, attributes.get(), nullptr, &error);
  if (error != nullptr) return std::unexpected(error_of(error));
  return {};
}

}  // namespace korvella::platform
