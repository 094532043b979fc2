// SPDX-License-Identifier: GPL-2.0-or-later
// The bench's build of vidomira-engine: linked with --wrap=mpv_initialize,
// it sets the options listed in VIDOMIRA_BENCH_MPV_OPTIONS
// ("name=value,name=value") on every core just before it starts, over the
// ones the engine chose, as the driver does for its own cores.

#include <mpv/client.h>

#include <QByteArray>
#include <QList>
#include <QtGlobal>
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
            std::fprintf(stderr, "vidomira-engine: the engine refused the option %s\n", option.constData());
    }
    return __real_mpv_initialize(ctx);
}
