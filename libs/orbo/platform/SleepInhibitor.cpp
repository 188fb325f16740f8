/*
 * Holds a logind sleep and idle lock as an open file descriptor. Acquire asks for it over a
 * short-lived bus connection and stores the descriptor in m_fd, where -1 means no lock; Release
 * closes it, and the destructor calls Release. Any failure on the way leaves m_fd at -1 and
 * Acquire returns false.
 */
#include "orbo/platform/SleepInhibitor.h"

#include <unistd.h>

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

namespace Orbo::Platform {
namespace {

constexpr int kBusTimeoutMs = 1000;

// Owns a GLib object reference for the length of a scope.
template <typename T>
struct GObjectRef {
    T* ptr = nullptr;
    ~GObjectRef()
    {
        if (ptr)
            g_object_unref(ptr);
    }
};

}  // namespace

SleepInhibitor::SleepInhibitor(std::string who, std::string why)
    : m_who(std::move(who)), m_why(std::move(why))
{
}

SleepInhibitor::~SleepInhibitor()
{
    Release();
}

bool SleepInhibitor::Acquire()
{
    if (IsHeld())
        return true;

    // A private connection for the one call: the shared one would end the
    // program if the system bus ever went away.
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!address) {
        g_clear_error(&error);
        return false;
    }
    GObjectRef<GDBusConnection> bus{g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error)};
    g_free(address);
    if (!bus.ptr) {
        g_clear_error(&error);
        return false;
    }

    GObjectRef<GUnixFDList> fds;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus.ptr, "org.freedesktop.login1", "/org/freedesktop/login1",
        "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "sleep:idle", m_who.c_str(), m_why.c_str(), "block"),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, &fds.ptr,
        nullptr, &error);
    // The connection can go before the reply is looked at: the descriptor has already arrived in
    // fds, and the lock hangs on it, not on the connection.
    g_dbus_connection_close_sync(bus.ptr, nullptr, nullptr);
    if (!reply) {
        g_clear_error(&error);
        return false;
    }

    // The "h" in the reply is not a descriptor but an index into the list that came with it.
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    g_variant_unref(reply);
    if (fds.ptr)
        m_fd = g_unix_fd_list_get(fds.ptr, index, nullptr);  // a duplicate we own
    return IsHeld();
}

void SleepInhibitor::Release()
{
    if (IsHeld()) {
        ::close(m_fd);
        // Back to -1, so a second Release, such as the destructor's, cannot close a number since
        // reused for another file.
        m_fd = -1;
    }
}

}  // namespace Orbo::Platform
