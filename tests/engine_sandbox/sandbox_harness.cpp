// SPDX-License-Identifier: GPL-2.0-or-later
// Stands in for the media engine's child process while its sandbox is
// tested: enters the sandbox as the child does, then plays a file through
// the engine and its software renderer, reporting what it saw. (The child's
// own test mode, vidomira-engine --sandbox-probe, probes the sandbox.)
//
//   sandbox_harness play <file> [<ao>]    opens <file> and the engine's
//                                         sound output, enters the sandbox,
//                                         and plays it from its descriptor
//   sandbox_harness play-outside <file> [<ao>]
//                                         the same without the sandbox
//
// <ao> chooses the sound output: a driver ("pulse", "pipewire", "alsa"),
// or a driver and its device ("alsa/null"); without it, the engine's own
// choice. The output the engine opened before reading the file and the one
// open after are reported as audio-before, audio-opened (after the open)
// and audio-end (after playing to the end).
//
// The findings are "harness:key=value" lines on standard output; pictures
// are PNG in base64. It ends with EngineSandbox::leave(), as the child must.

#include "engine/sandbox.h"
#include "engine/frame_renderer.h"
#include "engine/media_engine.h"
#include "program/desktop/platform_error.h"

#include <mpv/client.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QThread>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr QSize FrameSize(200, 200);
// How long one request may take before the harness gives up on it.
constexpr int RequestTimeoutMs = 30000;
constexpr int Steps = 3;

void report(const char *key, const QByteArray &value)
{
    std::printf("harness:%s=%s\n", key, value.constData());
    std::fflush(stdout);
}

void reportPicture(const char *key, const QImage &picture)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    report(key, png.toBase64());
}

class Player
{
public:
    explicit Player(int fd)
        : m_url(QStringLiteral("fd://%1").arg(fd))
        , m_fd(fd)
    {
    }

    // Before the sandbox, as the child does: starts the engine and its
    // renderer, and opens the sound output the files will play to.
    bool prepare(const QByteArray &audio)
    {
        try {
            m_engine = std::make_unique<MediaEngine>(MediaEngine::Reader::Own);
            m_renderer = std::make_unique<FrameRenderer>(*m_engine, FrameSize);
            m_pixels.assign(std::size_t(m_renderer->stride()) * FrameSize.height(), 0);
        } catch (const MediaEngine::Refused &refused) {
            report("error", refused.words.toUtf8());
            return false;
        }
        QObject::connect(m_engine.get(), &MediaEngine::restarted, [this] { ++m_restarts; });
        QObject::connect(m_renderer.get(), &FrameRenderer::frameDue, [this] { draw(); });
        if (!audio.isEmpty()) {
            const qsizetype slash = audio.indexOf('/');
            const QByteArray driver = slash < 0 ? audio : audio.left(slash);
            mpv_set_property_string(m_engine->handle(), "ao", driver.constData());
            if (slash > 0)
                mpv_set_property_string(m_engine->handle(), "audio-device", audio.constData());
        }
        report("audio-before", m_engine->holdAudioOutput().toUtf8());
        return true;
    }

    // Opens the file as the media device does: the engine's own reader,
    // then FFmpeg's when the first finds nothing it can decode.
    bool open()
    {
        using Reader = MediaEngine::Reader;
        using LastTry = MediaEngine::LastTry;
        try {
            try {
                load(LastTry::No);
            } catch (const MediaEngine::Refused &refused) {
                if (!refused.nothingDecodable)
                    throw;
                report("second-reader", "1");
                m_engine->useReader(Reader::FFmpeg);
                load(LastTry::Yes);
            }
        } catch (const MediaEngine::Refused &refused) {
            report("error", QByteArray("refused ") + QByteArray::number(int(refused.refusal)) + ' '
                                + refused.words.toUtf8());
            return false;
        }
        m_renderer->setRotation(m_engine->rotation());
        report("audio-opened", m_engine->audioOutput().toUtf8());
        report("video", m_engine->hasVideo() ? "1" : "0");
        if (m_engine->hasVideo() && !waitFor([this] { return m_frames > 0; }))
            return failed("no first picture");
        if (m_engine->hasVideo())
            reportPicture("open", picture());
        return true;
    }

    bool exercise()
    {
        for (int i = 0; i < Steps; ++i) {
            const int before = m_frames;
            m_engine->stepForward();
            if (m_engine->hasVideo() && !waitFor([&] { return m_frames > before && m_engine->isPaused(); }))
                return failed("a step showed no frame");
        }
        if (m_engine->hasVideo())
            reportPicture("stepped", picture());

        m_engine->setPaused(false);
        if (!waitFor([this] { return m_engine->atEnd(); }))
            return failed("playing did not reach the end");
        report("ended", "1");
        report("audio-end", m_engine->audioOutput().toUtf8());
        if (m_engine->hasVideo())
            reportPicture("end", picture());

        m_restarts = 0;
        const int before = m_frames;
        m_engine->setPaused(true);
        m_engine->seekExactly(0.0);
        if (!waitFor([&] { return m_restarts > 0 && (!m_engine->hasVideo() || m_frames > before); }))
            return failed("the seek to the start did not finish");
        if (m_engine->hasVideo())
            reportPicture("start", picture());
        return true;
    }

    void close()
    {
        m_renderer.reset();
        m_engine.reset();
        report("closed", "1");
    }

private:
    void load(MediaEngine::LastTry lastTry)
    {
        // A reader before this one has moved the descriptor on.
        ::lseek(m_fd, 0, SEEK_SET);
        m_engine->load(m_url, lastTry, [this] {
            m_renderer->setRotation(m_engine->rotation());
            draw();
        });
    }

    void draw()
    {
        if (m_renderer && m_renderer->isDue() && m_renderer->drawIfDue(m_pixels.data()) == FrameRenderer::Drawn::NewFrame)
            ++m_frames;
    }

    QImage picture() const
    {
        return QImage(m_pixels.data(), FrameSize.width(), FrameSize.height(), m_renderer->stride(),
                      QImage::Format_RGB32).copy();
    }

    bool waitFor(const std::function<bool()> &done)
    {
        const QDeadlineTimer deadline(RequestTimeoutMs);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents();
            draw();
            QThread::msleep(2);
        }
        return true;
    }

    bool failed(const char *what)
    {
        report("error", what);
        return false;
    }

    QString m_url;
    int m_fd;
    std::unique_ptr<MediaEngine> m_engine;
    std::unique_ptr<FrameRenderer> m_renderer;
    std::vector<uchar> m_pixels;
    int m_frames = 0;
    int m_restarts = 0;
};

int play(int argc, char **argv, bool sandboxed)
{
    if (argc != 3 && argc != 4)
        return 2;
    QCoreApplication app(argc, argv);
    // libmpv reads numbers in the C locale and refuses to start otherwise.
    std::setlocale(LC_NUMERIC, "C");
    const int fd = ::open(argv[2], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        report("error", QByteArray("cannot open ") + argv[2] + ": " + std::strerror(errno));
        return 1;
    }
    Player player(fd);
    if (!player.prepare(argc == 4 ? QByteArray(argv[3]) : QByteArray()))
        return 1;
    if (sandboxed) {
        try {
            EngineSandbox::enterSandbox();
        } catch (const EngineSandbox::Error &error) {
            report("sandbox-error", error.what());
            return 1;
        }
        report("sandboxed", "1");
    }
    if (player.open())
        player.exercise();
    // Outside the sandbox, the memory the engine took, for sizing its limit.
    if (!sandboxed) {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("VmPeak:") || line.startsWith("VmHWM:") || line.startsWith("Threads:"))
                    report(line.left(line.indexOf(':')).constData(), line.mid(line.indexOf(':') + 1).trimmed());
            }
        }
    }
    player.close();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "play" || mode == "play-outside")
        EngineSandbox::leave(play(argc, argv, mode == "play"));
    std::fprintf(stderr, "usage: sandbox_harness play <file> [<ao>] | play-outside <file> [<ao>]\n");
    EngineSandbox::leave(2);
}
