// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Extra libmpv options to try, for measuring (bench/README.md): the ones
// listed in VIDOMIRA_ENGINE_OPTIONS ("name=value,name=value"), read by the
// engine process as it starts and by the bench's peers.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QtGlobal>

inline QList<QPair<QByteArray, QByteArray>> extraEngineOptions()
{
    QList<QPair<QByteArray, QByteArray>> options;
    for (const QByteArray &option : qgetenv("VIDOMIRA_ENGINE_OPTIONS").split(',')) {
        const qsizetype eq = option.indexOf('=');
        if (eq > 0)
            options.append({option.left(eq).trimmed(), option.mid(eq + 1).trimmed()});
    }
    return options;
}
