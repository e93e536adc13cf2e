#include "host/ui/quit_signals.h"

#include <sys/socket.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>

#include "host/core/log.h"

namespace host {

namespace {

// The handler may only do async-signal-safe work: it writes the signal number
// to a socket that the event loop watches.
int g_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_signalled = 0;

void on_signal(int number) {
    if (g_signalled) {
        // Asked twice: the clean way is taking too long, so go now.
        std::signal(number, SIG_DFL);
        std::raise(number);
        return;
    }
    g_signalled = 1;
    const char byte = char(number);
    const ssize_t written = ::write(g_pipe[0], &byte, 1);
    (void)written;
}

}  // namespace

QuitOnSignals::QuitOnSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0) {
        log::warn("signals will end the program without clean-up", {{"error", "socketpair"}});
        return;
    }
    notifier_ = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { quit_requested(); });
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

QuitOnSignals::~QuitOnSignals() {
    if (!notifier_) return;
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void QuitOnSignals::quit_requested() {
    char byte = 0;
    if (::read(g_pipe[1], &byte, 1) != 1) return;
    log::info("quitting on a signal", {{"signal", int(byte)}});
    QCoreApplication::quit();
}

}  // namespace host
