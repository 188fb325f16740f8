// startup_window_shown [--timeout S] COMMAND [ARG...]: starts COMMAND, prints
// the milliseconds from just before it starts to the first top-level window
// it maps on the X display, then ends it (SIGTERM, then SIGKILL). Exits 1,
// loudly, if no window is shown within the time-out (default 20 s) or the
// display cannot be opened: a start-up figure that was not measured must
// not pass for one.

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

void End(pid_t child)
{
    kill(child, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (waitpid(child, nullptr, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            return;
        }
        usleep(10000);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int first = 1;
    double timeoutS = 20;
    if (argc > 2 && std::strcmp(argv[1], "--timeout") == 0) {
        timeoutS = std::atof(argv[2]);
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: %s [--timeout S] COMMAND [ARG...]\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "FAILED: cannot open the display\n");
        return 1;
    }
    // Windows mapped as children of the root are the top-level ones (no
    // window manager reparents them on this display).
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    const auto start = Clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        execvp(argv[first], argv + first);
        std::perror(argv[first]);
        _exit(127);
    }

    const auto deadline = start + std::chrono::duration<double>(timeoutS);
    const int fd = ConnectionNumber(display);
    bool shown = false, exited = false;
    while (!shown) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect) {
                shown = true;
                break;
            }
        }
        if (shown)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (waitpid(child, nullptr, WNOHANG) == child) {
            exited = true;
            break;
        }
        if (left.count() <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!exited)
        End(child);
    XCloseDisplay(display);
    if (!shown) {
        std::fprintf(stderr, "FAILED: %s showed no window within %.0f s\n", argv[first], timeoutS);
        return 1;
    }
    std::printf("%.1f\n", ms);
    return 0;
}
