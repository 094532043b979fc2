// SPDX-License-Identifier: GPL-2.0-or-later
// vidomira_bench_peers: the peers bench/run_bench.py sets the program
// against, plain libmpv cores with their default settings (no video or audio
// output), each timed through one scripted use; prints what it measured, one
// "key value" line each, as the driver (vidomira_bench) does.
//
//   vidomira_bench_peers mpv-backstep FILE AT COUNT
//       COUNT x frame-back-step from AT seconds
//   vidomira_bench_peers mpv-seek FILE TIMES
//       seek T absolute+exact for each time T (comma-separated)
//
// Extra libmpv options to try are taken from VIDOMIRA_ENGINE_OPTIONS, as the
// program's engine process takes them (see bench/README.md).

#include "bench/bench_output.h"
#include "engine/extra_options.h"

#include <mpv/client.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <vector>

namespace {

struct Options
{
    QString mode;
    QString file;
    double at = 0.0;
    int count = 0;
    QStringList list; // mpv-seek: times
};
Options options;
bool failed = false;

void fail(const QString &why)
{
    say("error", why);
    failed = true;
}

// The extra options to try, over the peer's own.
void setExtraOptions(mpv_handle *mpv)
{
    for (const auto &[name, value] : extraEngineOptions()) {
        if (mpv_set_option_string(mpv, name.constData(), value.constData()) < 0)
            std::fprintf(stderr, "vidomira_bench_peers: the option %s is not taken\n", name.constData());
    }
}

// A plain libmpv core with its defaults and no outputs, paused, the file
// loaded and its first frame decoded; null (and said why) when it cannot be.
mpv_handle *startPlainCore();
bool waitForEvent(mpv_handle *mpv, mpv_event_id wanted);
int mpvCommand(mpv_handle *mpv, std::initializer_list<const char *> words);

// The peer for the seek bar and "Go to": the plain core timed from each
// seek command to the engine's "playback restarted" on the frame.
int mpvSeek()
{
    mpv_handle *mpv = startPlainCore();
    if (!mpv)
        return 2;
    for (const QString &time : options.list) {
        const QByteArray at = QByteArray::number(time.toDouble(), 'f', 6);
        const qint64 started = nowNs();
        mpvCommand(mpv, {"seek", at.constData(), "absolute+exact"});
        const bool done = waitForEvent(mpv, MPV_EVENT_PLAYBACK_RESTART);
        const qint64 finished = nowNs();
        if (!done) {
            fail(QStringLiteral("seek to %1 did not finish").arg(time));
            break;
        }
        double after = 0;
        mpv_get_property(mpv, "time-pos", MPV_FORMAT_DOUBLE, &after);
        sayMs("seek_ms", msBetween(started, finished));
        say("positions", QStringLiteral("%1 %2").arg(time).arg(after, 0, 'f', 3));
    }
    mpv_terminate_destroy(mpv);
    return failed ? 2 : 0;
}

bool waitForEvent(mpv_handle *mpv, mpv_event_id wanted)
{
    for (;;) {
        const mpv_event *event = mpv_wait_event(mpv, 30);
        if (event->event_id == wanted)
            return true;
        if (event->event_id == MPV_EVENT_NONE || event->event_id == MPV_EVENT_END_FILE
            || event->event_id == MPV_EVENT_SHUTDOWN)
            return false;
    }
}

int mpvCommand(mpv_handle *mpv, std::initializer_list<const char *> words)
{
    std::vector<const char *> argv(words);
    argv.push_back(nullptr);
    return mpv_command(mpv, argv.data());
}

mpv_handle *startPlainCore()
{
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle *mpv = mpv_create();
    if (!mpv) {
        fail(QStringLiteral("libmpv could not be started"));
        return nullptr;
    }
    mpv_set_option_string(mpv, "config", "no");
    mpv_set_option_string(mpv, "vo", "null");
    mpv_set_option_string(mpv, "ao", "null");
    mpv_set_option_string(mpv, "pause", "yes");
    setExtraOptions(mpv);
    if (mpv_initialize(mpv) < 0) {
        fail(QStringLiteral("libmpv could not be initialised"));
        mpv_terminate_destroy(mpv);
        return nullptr;
    }
    const QByteArray path = options.file.toUtf8();
    mpvCommand(mpv, {"loadfile", path.constData()});
    if (!waitForEvent(mpv, MPV_EVENT_PLAYBACK_RESTART)) {
        fail(QStringLiteral("libmpv could not open the file"));
        mpv_terminate_destroy(mpv);
        return nullptr;
    }
    return mpv;
}

// The peer for the Back button: a libmpv core with its defaults and no
// outputs, paused at the position, timed from the frame-back-step command to
// the engine's "playback restarted" on the frame before.
int mpvBackStep()
{
    mpv_handle *mpv = startPlainCore();
    if (!mpv)
        return 2;
    auto waitFor = [mpv](mpv_event_id wanted) { return waitForEvent(mpv, wanted); };
    auto command = [mpv](std::initializer_list<const char *> words) { return mpvCommand(mpv, words); };
    const QByteArray at = QByteArray::number(options.at, 'f', 6);
    for (int i = 0; i < options.count; ++i) {
        command({"seek", at.constData(), "absolute+exact"});
        if (!waitFor(MPV_EVENT_PLAYBACK_RESTART))
            break;
        double before = 0, after = 0;
        mpv_get_property(mpv, "time-pos", MPV_FORMAT_DOUBLE, &before);
        const qint64 started = nowNs();
        command({"frame-back-step"});
        const bool done = waitFor(MPV_EVENT_PLAYBACK_RESTART);
        const qint64 finished = nowNs();
        if (!done) {
            fail(QStringLiteral("frame-back-step did not finish"));
            break;
        }
        mpv_get_property(mpv, "time-pos", MPV_FORMAT_DOUBLE, &after);
        sayMs("back_ms", msBetween(started, finished));
        say("positions", QStringLiteral("%1 %2").arg(before, 0, 'f', 3).arg(after, 0, 'f', 3));
    }
    mpv_terminate_destroy(mpv);
    return failed ? 2 : 0;
}


int usage()
{
    std::fprintf(stderr,
                 "usage: vidomira_bench_peers mpv-backstep FILE AT_SECONDS COUNT\n"
                 "       vidomira_bench_peers mpv-seek FILE T,T,...\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4)
        return usage();
    options.mode = QString::fromLocal8Bit(argv[1]);
    options.file = QString::fromLocal8Bit(argv[2]);
    if (options.mode == QLatin1String("mpv-seek") && argc == 4) {
        options.list = QString::fromLocal8Bit(argv[3]).split(u',', Qt::SkipEmptyParts);
        for (const QString &item : options.list) {
            bool ok = false;
            if (item.toDouble(&ok) < 0 || !ok)
                return usage();
        }
        return options.list.isEmpty() ? usage() : mpvSeek();
    }
    if (options.mode == QLatin1String("mpv-backstep") && argc == 5) {
        bool okAt = false, okCount = false;
        options.at = QString::fromLocal8Bit(argv[3]).toDouble(&okAt);
        options.count = QString::fromLocal8Bit(argv[4]).toInt(&okCount);
        if (!okAt || !okCount || options.at < 0 || options.count < 1)
            return usage();
        return mpvBackStep();
    }
    return usage();
}
