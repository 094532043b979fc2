// SPDX-License-Identifier: GPL-2.0-or-later
// Linked with --wrap=mpv_initialize into the bench's build of
// vidomira-engine and the peers' build of the driver: sets the options
// listed in VIDOMIRA_BENCH_MPV_OPTIONS ("name=value,name=value") on every
// core just before it starts, over the ones chosen for it.

#include <mpv/client.h>

#include <QByteArray>
#include <QList>
#include <QtGlobal>
#include <cerrno>
#include <cstdio>

extern "C" int __real_mpv_initialize(mpv_handle *ctx);
extern "C" int __wrap_mpv_initialize(mpv_handle *ctx)
{
    const QByteArray extra = qgetenv("VIDOMIRA_BENCH_MPV_OPTIONS");
    for (const QByteArray &option : extra.split(',')) {
        const qsizetype eq = option.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray name = option.left(eq).trimmed();
        const QByteArray value = option.mid(eq + 1).trimmed();
        if (mpv_set_option_string(ctx, name.constData(), value.constData()) < 0)
            std::fprintf(stderr, "%s: the engine refused the option %s\n", program_invocation_short_name,
                         option.constData());
    }
    return __real_mpv_initialize(ctx);
}
