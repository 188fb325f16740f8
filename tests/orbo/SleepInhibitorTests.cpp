// The sleep inhibitor against a system bus of the test's own, on which a
// stand-in for logind hands out the lock as logind does: one end of a pipe
// whose closing releases the lock.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>

#include "orbo/platform/SleepInhibitor.h"
#include "support/TempFolder.h"

// Checks the sleep inhibitor's lock from the side of the service that grants it. A private
// dbus-daemon is started, FakeLogind takes logind's name on it from its own thread, and
// SystemBusAddress then points the process at that bus, so the order of the three matters. An
// Inhibit call leaves its arguments and the read end of a pipe in FakeLogind while the write end
// travels to the caller, and polling the read end tells whether the lock is still held. A second
// test names a socket that does not exist and expects a quiet refusal.
extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr const char* kIntrospection = R"(
<node>
  <interface name='org.freedesktop.login1.Manager'>
    <method name='Inhibit'>
      <arg type='s' direction='in'/><arg type='s' direction='in'/>
      <arg type='s' direction='in'/><arg type='s' direction='in'/>
      <arg type='h' direction='out'/>
    </method>
  </interface>
</node>)";

// A private message bus: dbus-daemon on a socket in a folder of the test.
class PrivateMessageBus {
public:
    PrivateMessageBus()
    {
        const std::string socket = m_dir + "/bus";
        m_address = "unix:path=" + socket;
        std::string addressArg = "--address=" + m_address;
        // With --nofork the spawned process stays the daemon itself, so m_pid is the one to signal
        // and reap later. addressArg is a named string because argv needs a writable pointer that
        // lives through the spawn.
        char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"),
                        const_cast<char*>("--nofork"), addressArg.data(), nullptr};
        if (posix_spawnp(&m_pid, "dbus-daemon", nullptr, nullptr, argv, environ) != 0)
            m_pid = -1;
        // The socket's appearance is taken as the sign that the daemon is up; the wait ends after
        // 500 rounds of 10 ms, about 5 s, and IsUp then reports the failure.
        for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i)
            std::this_thread::sleep_for(10ms);
    }

    ~PrivateMessageBus()
    {
        // kill with -1 would signal every process the user may signal, so a daemon that never
        // started must be skipped. waitpid lets the daemon finish before m_folder goes.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

    bool IsUp() const { return m_pid > 0 && std::filesystem::exists(m_dir + "/bus"); }
    const std::string& Address() const { return m_address; }

private:
    FennikTest::TempFolder m_folder{"fennik-dbus"};
    const std::string m_dir = m_folder.Path();
    pid_t m_pid = -1;
    std::string m_address;
};

// The stand-in for logind, served by a GLib main loop on a thread of its own
// (the inhibitor's call blocks the test's thread until the answer comes).
class FakeLogind {
public:
    explicit FakeLogind(const std::string& address) : m_address(address)
    {
        m_context = g_main_context_new();
        m_loop = g_main_loop_new(m_context, FALSE);
        m_thread = std::thread([this] { Serve(); });
        while (!m_ready.load())
            std::this_thread::sleep_for(5ms);
    }

    ~FakeLogind()
    {
        g_main_loop_quit(m_loop);
        m_thread.join();
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
        if (m_lockEnd >= 0)
            close(m_lockEnd);
    }

    bool Serving() const { return m_serving; }
    std::string Request() const { return m_request; }

    // Whether the inhibitor still holds its end of the lock's pipe.
    bool LockHeld() const
    {
        // No event on the read end, poll's 0, means that a write end is still open; once the last
        // one closes, poll reports a hang-up and returns 1. poll ignores a negative descriptor and
        // would return 0 too, so without the check on m_lockEnd a lock never asked for would seem
        // held.
        pollfd p{m_lockEnd, POLLIN, 0};
        return m_lockEnd >= 0 && poll(&p, 1, 0) == 0;
    }

private:
    void Serve()
    {
        // GDBus delivers method calls to the context that is the thread's default when the object
        // is registered, so this must come first for OnCall to run in m_loop.
        g_main_context_push_thread_default(m_context);
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            m_address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        if (bus && node) {
            static const GDBusInterfaceVTable vtable{&FakeLogind::OnCall, nullptr, nullptr, {}};
            const guint object = g_dbus_connection_register_object(
                bus, "/org/freedesktop/login1", node->interfaces[0], &vtable, this, nullptr,
                nullptr);
            // The name is asked for after the object is registered, so whoever finds the name also
            // finds the object.
            GVariant* owned = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", "org.freedesktop.login1", 0u),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
            m_serving = object != 0 && owned;
            if (owned)
                g_variant_unref(owned);
        }
        // Set on failure too, or the constructor would wait for ever; being atomic, it also makes
        // m_serving, written before it, visible to the test's thread.
        m_ready = true;
        g_main_loop_run(m_loop);
        if (node)
            g_dbus_node_info_unref(node);
        if (bus) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_main_context_pop_thread_default(m_context);
    }

    static void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* method, GVariant* parameters, GDBusMethodInvocation* call,
                       gpointer self)
    {
        auto* logind = static_cast<FakeLogind*>(self);
        const gchar *what, *who, *why, *mode;
        g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
        logind->m_request = std::string(method) + " " + what + "|" + who + "|" + why + "|" + mode;

        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            g_dbus_method_invocation_return_error(call, G_IO_ERROR, G_IO_ERROR_FAILED, "pipe");
            return;
        }
        logind->m_lockEnd = ends[0];
        GUnixFDList* fds = g_unix_fd_list_new_from_array(&ends[1], 1);  // takes the fd
        // The 0 is the handle's index in fds, not a descriptor number.
        g_dbus_method_invocation_return_value_with_unix_fd_list(call, g_variant_new("(h)", 0),
                                                                fds);
        g_object_unref(fds);
    }

    std::string m_address;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_ready{false};
    bool m_serving = false;
    std::string m_request;
    int m_lockEnd = -1;
};

class SystemBusAddress {
public:
    explicit SystemBusAddress(const std::string& address)
    {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    }
    ~SystemBusAddress() { unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }
};

TEST(SleepInhibitor, HoldsLogindLockUntilReleased)
{
    PrivateMessageBus bus;
    ASSERT_TRUE(bus.IsUp()) << "dbus-daemon did not start";
    FakeLogind logind(bus.Address());
    ASSERT_TRUE(logind.Serving());
    // Must be set before Acquire looks for the system bus. The locals go in reverse order, so the
    // inhibitor and FakeLogind are finished before the daemon is stopped.
    SystemBusAddress useIt(bus.Address());

    Orbo::Platform::SleepInhibitor inhibitor("Fennik 5 OS Update", "Updating the instrument");
    EXPECT_TRUE(inhibitor.Acquire());
    EXPECT_EQ(logind.Request(),
              "Inhibit sleep:idle|Fennik 5 OS Update|Updating the instrument|block");
    EXPECT_TRUE(logind.LockHeld());

    EXPECT_TRUE(inhibitor.Acquire());  // already held: no second lock
    inhibitor.Release();
    EXPECT_FALSE(inhibitor.IsHeld());
    EXPECT_FALSE(logind.LockHeld());
    inhibitor.Release();  // nothing held: nothing happens
}

TEST(SleepInhibitor, WithoutSystemBusHoldsNothingAndFailsNothing)
{
    SystemBusAddress nowhere("unix:path=/nonexistent/fennik-test-bus");
    Orbo::Platform::SleepInhibitor inhibitor("Fennik 5 OS Update", "Updating the instrument");
    EXPECT_FALSE(inhibitor.Acquire());
    EXPECT_FALSE(inhibitor.IsHeld());
    inhibitor.Release();
}

}  // namespace
