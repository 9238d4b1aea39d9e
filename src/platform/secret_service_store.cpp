/*
 * Keeps credentials in the Secret Service by calling libsecret through function pointers bound at
 * run time. connect() is the way in: it looks for a session bus, loads the function table, opens a
 * session and only then builds a store, so the other methods can use libsecret() without checking
 * it. Those methods pick items by an attribute table, make one blocking call with no cancellation,
 * and pass a GError to error_of, which sorts it into unavailable or failure. What libsecret hands
 * back is held in unique_ptr aliases whose deleters go through the same function table.
 */
#include "platform/secret_service_store.hpp"

#include <fmt/format.h>
#include <libsecret/secret.h>

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "base/shared_library.hpp"

namespace korvella::platform {
namespace {

// libsecret and the glib libraries beneath it are opened only when the
// Secret Service store is: the file store and every command that needs no
// credential never load them.
constexpr const char* k_libsecret = "libsecret-1.so.0";

// libsecret's functions and the few of glib, gobject and gio it hands back
// objects of; those come along with libsecret and are found through it.
struct SecretFunctions {
  // decltype only reads the type from the header and does not use the function, so these fields
  // create no link-time need for libsecret.
  decltype(&secret_service_get_sync) service_get_sync;
  decltype(&secret_service_lookup_sync) service_lookup_sync;
  decltype(&secret_service_store_sync) service_store_sync;
  decltype(&secret_service_clear_sync) service_clear_sync;
  decltype(&secret_service_search_sync) service_search_sync;
  decltype(&secret_item_get_attributes) item_get_attributes;
  decltype(&secret_attributes_build) attributes_build;
  decltype(&secret_value_new) value_new;
  decltype(&secret_value_get) value_get;
  decltype(&secret_value_unref) value_unref;
  decltype(&g_error_free) error_free;
  decltype(&g_hash_table_unref) hash_table_unref;
  decltype(&g_hash_table_lookup) hash_table_lookup;
  decltype(&g_list_free_full) list_free_full;
  decltype(&g_object_unref) object_unref;
  decltype(&g_dbus_error_quark) dbus_error_quark;
};

std::expected<SecretFunctions, std::string> load_secret_functions() {
  return load_function_table<SecretFunctions>(
      k_libsecret, [](const SharedLibrary& library, SecretFunctions& f) {
        return first_failure({
            library.bind(f.service_get_sync, "secret_service_get_sync"),
            library.bind(f.service_lookup_sync, "secret_service_lookup_sync"),
            library.bind(f.service_store_sync, "secret_service_store_sync"),
            library.bind(f.service_clear_sync, "secret_service_clear_sync"),
            library.bind(f.service_search_sync, "secret_service_search_sync"),
            library.bind(f.item_get_attributes, "secret_item_get_attributes"),
            library.bind(f.attributes_build, "secret_attributes_build"),
            library.bind(f.value_new, "secret_value_new"),
            library.bind(f.value_get, "secret_value_get"),
            library.bind(f.value_unref, "secret_value_unref"),
            library.bind(f.error_free, "g_error_free"),
            library.bind(f.hash_table_unref, "g_hash_table_unref"),
            library.bind(f.hash_table_lookup, "g_hash_table_lookup"),
            library.bind(f.list_free_full, "g_list_free_full"),
            library.bind(f.object_unref, "g_object_unref"),
            library.bind(f.dbus_error_quark, "g_dbus_error_quark"),
        });
      });
}

// The static makes the first caller do the loading and later ones share its result. A failed load
// is kept as well, so installing the library takes effect only after a restart.
const std::expected<SecretFunctions, std::string>& secret_library() {
  static const std::expected<SecretFunctions, std::string> loaded = load_secret_functions();
  return loaded;
}

// The table once connect() has found it loaded: no store exists before that.
const SecretFunctions& libsecret() { return *secret_library(); }

// With SECRET_SCHEMA_NONE the schema name takes part in matching, so renaming it would hide items
// already stored. The attribute names must equal those passed to attributes_build, and the null
// entry ends the list.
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

// unique_ptr skips its deleter for a null pointer, so the function table is touched only when
// there is something to free.
struct ErrorDeleter {
  void operator()(GError* e) const { libsecret().error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

struct TableDeleter {
  void operator()(GHashTable* t) const { libsecret().hash_table_unref(t); }
};
using Attributes = std::unique_ptr<GHashTable, TableDeleter>;

struct ValueDeleter {
  void operator()(SecretValue* v) const { libsecret().value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueDeleter>;

// The views need not end in a null byte, which the C call requires, hence the copies. libsecret
// duplicates the strings into the table, so the copies may die on return. The final nullptr ends
// the variable argument list.
Attributes attributes_for(std::string_view service, std::string_view user) {
  const std::string s(service);
  const std::string u(user);
  return Attributes(
      libsecret().attributes_build(&k_schema, "service", s.c_str(), "user", u.c_str(), nullptr));
}

// Frees the list nodes and drops one reference on each item. An empty result is a null list, for
// which this never runs.
struct ListDeleter {
  void operator()(GList* list) const { libsecret().list_free_full(list, libsecret().object_unref); }
};
using ItemList = std::unique_ptr<GList, ListDeleter>;

// A lost or missing service is "unavailable"; anything the service itself
// refuses (a locked collection, a dismissed prompt) is a failure.
StoreError error_of(GError* raw) {
  // Takes ownership of the error, so callers must not free it; the message is copied out before it
  // goes.
  ErrorPtr error(raw);
  const std::string message = error ? error->message : "unknown error";
  // Error codes are unique only within their domain, so the domain is compared before the code is
  // read.
  if (error && error->domain == libsecret().dbus_error_quark()) {
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        return store_unavailable(message);
      // Other D-Bus errors, such as access denied, come from a bus that did answer and end up as
      // failures.
      default:
        break;
    }
  }
  return store_failure(message);
}

// glib would otherwise try to launch a bus through X11 when none is configured,
// leaving a daemon behind; without one of these there is no session bus to use.
bool session_bus_configured(const EnvLookup& env) {
  // A variable that is set but empty counts as unset.
  if (auto address = env("DBUS_SESSION_BUS_ADDRESS"); address && !address->empty()) return true;
  auto runtime = env("XDG_RUNTIME_DIR");
  std::error_code ec;
  // With XDG_RUNTIME_DIR=/run/user/1000 this looks for /run/user/1000/bus. The error_code overload
  // turns a failed check into "not there" instead of an exception.
  return runtime && !runtime->empty() && std::filesystem::exists(std::filesystem::path(*runtime) / "bus", ec);
}

}  // namespace

// Owns one reference to the service proxy. The pointer is still null when connect() gives up,
// hence the test in the destructor.
struct SecretServiceStore::Connection {
  SecretService* service = nullptr;
  ~Connection() {
    if (service != nullptr) libsecret().object_unref(service);
  }
};

SecretServiceStore::SecretServiceStore(std::unique_ptr<Connection> connection)
    : m_connection(std::move(connection)) {}
// Defaulted here because destroying the unique_ptr needs the complete Connection, which the header
// only declares.
SecretServiceStore::~SecretServiceStore() = default;

// The order matters: without a bus the library is not even loaded, and libsecret() may be
// dereferenced only after secret_library() has been found good.
StoreResult<std::unique_ptr<SecretServiceStore>> SecretServiceStore::connect(const EnvLookup& env) {
  if (!session_bus_configured(env)) return std::unexpected(store_unavailable("no D-Bus session bus"));
  if (!secret_library()) return std::unexpected(store_unavailable(secret_library().error()));
  GError* error = nullptr;
  auto connection = std::make_unique<Connection>();
  // Opening a session makes the service answer now, so "unreachable" is known here.
  connection->service = libsecret().service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  // Whatever the cause, a failure here is reported as unavailable and does not go through
  // error_of.
  if (connection->service == nullptr) {
    ErrorPtr owned(error);
    return std::unexpected(store_unavailable(owned ? owned->message : "no answer"));
  }
  // The constructor is private, so make_unique could not call it.
  return std::unique_ptr<SecretServiceStore>(new SecretServiceStore(std::move(connection)));
}

StoreResult<std::optional<SecretString>> SecretServiceStore::read(std::string_view service,
                                                                  std::string_view user) {
  Attributes attributes = attributes_for(service, user);
  GError* error = nullptr;
  ValuePtr value(
      libsecret().service_lookup_sync(m_connection->service, &k_schema, attributes.get(), nullptr, &error));
  // A null value means either an error or no such item. Testing the error first keeps a failed
  // lookup from passing as an absent entry.
  if (error != nullptr) return std::unexpected(error_of(error));
  if (!value) return std::optional<SecretString>{};
  // The length comes from the service's value, so a secret containing null bytes is not cut short.
  gsize length = 0;
  const gchar* bytes = libsecret().value_get(value.get(), &length);
  return std::optional<SecretString>(SecretString(std::string_view(bytes, length)));
}

StoreResult<void> SecretServiceStore::write(std::string_view service, std::string_view user,
                                            std::string_view secret) {
  Attributes attributes = attributes_for(service, user);
  ValuePtr value(libsecret().value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  // The label is for people browsing their keyring; lookups go by the attributes. Service "mail"
  // and user "ann" give "korvella: mail (ann)".
  const std::string label = fmt::format("korvella: {} ({})", service, user);
  GError* error = nullptr;
  // An item in the collection with the same attributes is updated, so writing twice leaves one
  // entry.
  const gboolean stored =
      libsecret().service_store_sync(m_connection->service, &k_schema, attributes.get(),
                                     SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr, &error);
  if (!stored) return std::unexpected(error_of(error));
  return {};
}

StoreResult<void> SecretServiceStore::erase(std::string_view service, std::string_view user) {
  Attributes attributes = attributes_for(service, user);
  GError* error = nullptr;
  // FALSE without an error means there was nothing to delete.
  libsecret().service_clear_sync(m_connection->service, &k_schema, attributes.get(), nullptr, &error);
  // Only the error decides, so erasing an absent entry succeeds.
  if (error != nullptr) return std::unexpected(error_of(error));
  return {};
}

StoreResult<std::vector<std::string>> SecretServiceStore::users(std::string_view service) {
  const std::string s(service);
  // Leaving out "user" makes the search match every user of this service.
  Attributes attributes(libsecret().attributes_build(&k_schema, "service", s.c_str(), nullptr));
  GError* error = nullptr;
  // Every item, locked ones too: their attributes are readable without an unlock.
  ItemList items(libsecret().service_search_sync(m_connection->service, &k_schema, attributes.get(),
                                                 SECRET_SEARCH_ALL, nullptr, &error));
  if (error != nullptr) return std::unexpected(error_of(error));
  std::vector<std::string> found;
  for (GList* at = items.get(); at != nullptr; at = at->next) {
    // Each item returns its own reference to a table, released at the end of the round. The user
    // name points into that table and is therefore copied into the result.
    Attributes held(libsecret().item_get_attributes(static_cast<SecretItem*>(at->data)));
    if (!held) continue;
    if (const auto* user = static_cast<const char*>(libsecret().hash_table_lookup(held.get(), "user")))
      found.emplace_back(user);
  }
  // Names keep the order of the search result, and repeats are not removed.
  return found;
}

}  // namespace korvella::platform
