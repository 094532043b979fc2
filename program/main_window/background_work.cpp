// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/main_window/background_work.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>
#include <exception>
#include <memory>

// Starts the work on a thread and turns a local event loop until that thread finishes, so the
// window keeps painting while the caller waits. Progress reaches the dialog as queued calls;
// Cancel only sets a flag that the work has to look at, so the call returns after the work itself
// has ended. The stored exception is read once the thread has been waited for.
bool runInBackground(QWidget *parent, const QString &label, const std::function<void(BackgroundWork &)> &work)
{
    QProgressDialog dialog(label, QStringLiteral("Cancel"), 0, 0, parent);
    dialog.setObjectName(QStringLiteral("BackgroundProgress"));
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setMinimumDuration(0);
    // Otherwise reaching the maximum would reset and hide the dialog while the work still runs.
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);

    std::atomic<bool> cancel{false};
    std::exception_ptr failure;
    BackgroundWork handed{cancel, [&dialog](qint64 done, qint64 total) {
                              // To the dialog on the window's thread; dropped
                              // once the dialog is gone.
                              QMetaObject::invokeMethod(
                                  &dialog,
                                  [&dialog, done, total] {
                                      dialog.setMaximum(int(std::min<qint64>(total, 1 << 30)));
                                      dialog.setValue(int(std::min<qint64>(done, 1 << 30)));
                                  },
                                  Qt::QueuedConnection);
                          }};
    const std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            work(handed);
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    QEventLoop loop;
    // The loop lives on this thread, so quit arrives queued: a thread that finishes before exec()
    // starts still ends the loop.
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    QObject::connect(&dialog, &QProgressDialog::canceled, &loop, [&cancel] { cancel = true; });
    thread->start();
    dialog.show();
    loop.exec();
    thread->wait();
    if (failure)
        std::rethrow_exception(failure);
    return !cancel;
}
