// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/app/end_on_signal.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Read end, then write end; -1 until the first call makes the pipe.
int signalPipe[2] = {-1, -1};

// Runs in the signal handler: only writes a byte for the event loop to read.
void onEndSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

void closeOnEndSignal(QWidget *window)
{
    if (signalPipe[0] < 0) {
        // Neither end blocks: the handler cannot stall on a full pipe, and the reading loop below
        // ends once the pipe is empty.
        if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
    }
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, window);
    QPointer<QWidget> target(window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [target] {
        char byte;
        // Empties the pipe, so several signals that arrive together close the window once.
        while (::read(signalPipe[0], &byte, 1) > 0) {
        }
        // Null once the window has been destroyed.
        if (target)
            target->close();
    });
    struct sigaction action = {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}
