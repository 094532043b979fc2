// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <functional>

class QWidget;

// What a long piece of work is handed: whether it is to stop, and where to
// say how far it is (done of total).
struct BackgroundWork
{
    const std::atomic<bool> &cancel;
    std::function<void(qint64 done, qint64 total)> progress;
};

// Runs work on a thread of its own while a progress dialog (object name
// "BackgroundProgress") shows how far it is and offers Cancel; the window
// stays responsive. Returns false when it was cancelled. An exception work
// throws is thrown again here, on the window's thread.
bool runInBackground(QWidget *parent, const QString &label, const std::function<void(BackgroundWork &)> &work);
