// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/media/media_device.h"

#include "program/media/frame_index.h"
#include "program/media/media_refusals.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

// Opening and closing a file: the engine process each file gets, and the
// readers tried in turn. The transport itself is in media_device.cpp.

// Each file gets an engine process of its own, not started with the window,
// so the program comes up quickly; whatever the engine kept for a file goes
// with it. The one readied while the user chose the file is taken when it is
// still there.
void MediaDevice::startEngine(const QString &absolute)
{
    stopEngine();
    if (m_spare && m_spare->isAlive())
        m_engine = std::move(m_spare);
    else
        m_engine = std::make_unique<EngineProcess>(m_frameSize);
    m_spare.reset();
    // The level set meanwhile applies from the file's first sound.
    m_engine->setSound(m_sound);
    try {
        m_engine->useFile(absolute);
    } catch (...) {
        stopEngine();
        throw;
    }
    EngineProcess *engine = m_engine.get();
    connect(engine, &EngineProcess::restarted, this, &MediaDevice::onRestarted);
    connect(engine, &EngineProcess::pausedChanged, this, &MediaDevice::checkFinished);
    connect(engine, &EngineProcess::endReachedChanged, this, &MediaDevice::onEndReached);
    connect(engine, &EngineProcess::failed, this, &MediaDevice::onEngineFailed);
    connect(engine, &EngineProcess::frameDrawn, this, &MediaDevice::showDrawnFrame);
    // Word of the process stopping may come in the middle of a request, from
    // a question the transport asked: the device closes once that is over.
    connect(engine, &EngineProcess::stopped, this, [this, serial = ++m_engineSerial](const QString &message) {
        if (serial != m_engineSerial || !isOpen())
            return;
        close();
        emit engineStopped(message);
    }, Qt::QueuedConnection);
}

void MediaDevice::setSound(double volume, bool muted)
{
    m_sound.volume = std::isfinite(volume) ? std::clamp(volume, 0.0, MostVolume) : MostVolume;
    m_sound.muted = muted;
    if (m_engine)
        m_engine->setSound(m_sound);
}

void MediaDevice::prepareEngine()
{
    if (m_spare && m_spare->isAlive())
        return;
    try {
        m_spare = std::make_unique<EngineProcess>(m_frameSize);
    } catch (const PlatformError &) {
        // The open starts one itself, and says what is wrong.
        m_spare.reset();
    }
}

void MediaDevice::dropPreparedEngine()
{
    m_spare.reset();
}

void MediaDevice::stopEngine()
{
    m_index.reset();
    m_engine.reset();
}

void MediaDevice::open(const QString &path)
{
    close();
    stopEngine(); // the one a failed open left behind
    const QFileInfo file(path);
    MediaRefusals::checkReadable(file);
    const QString absolute = file.absoluteFilePath();
    startEngine(absolute);

    // The engine reads most files with readers of its own and the rest with
    // FFmpeg's. Where its own reader finds nothing it can decode (Cinepak in
    // Matroska, from old games, is one such file), FFmpeg's reader is asked
    // before the file is refused; a file that has sound but no picture with
    // the first reader is shown with the picture the second finds. The same
    // engine process makes each try.
    using Reader = EngineProcess::Reader;
    using LastTry = EngineProcess::LastTry;
    try {
        try {
            load(Reader::Own, LastTry::No);
        } catch (const EngineProcess::NothingDecodable &first) {
            try {
                load(Reader::FFmpeg, LastTry::Yes);
            } catch (const PlatformError &) {
                if (!m_engine->isRunning())
                    throw;
                if (!first.soundPlays())
                    throw PlatformError(first.message());
                // FFmpeg's reader finds no picture either: the sound plays.
                load(Reader::Own, LastTry::Yes);
            }
        }
    } catch (...) {
        // No process is left waiting for a file that did not open.
        stopEngine();
        throw;
    }
    // The first frame is shown: the frame index is read behind it.
    if (m_hasVideo)
        startIndexing();
}

void MediaDevice::load(EngineProcess::Reader reader, EngineProcess::LastTry lastTry)
{
    bool firstFrameDrawn = false;
    m_engine->loadBlocking(reader, lastTry, [this, &firstFrameDrawn] {
        firstFrameDrawn = m_engine->takeFrame() != EngineProcess::Drawn::Nothing || firstFrameDrawn;
    });
    m_hasVideo = m_engine->hasVideo();
    m_frame = firstFrameDrawn ? m_engine->picture() : QImage();
    setMode(Mode::Stopped);
    // The first frame is on its way; the engine says when it is shown.
    m_history.clear();
    m_engineOnCursor = true;
    await(Wait::For::Seek);
    m_wait.restartSeen = true;
    m_wait.frameDrawn = firstFrameDrawn;
    emit frameChanged();
    checkFinished();
}

void MediaDevice::close()
{
    if (m_mode == Mode::NotOpen)
        return;
    m_queue.clear();
    m_rewound = false;
    m_wait = {};
    finishWait();
    m_history.clear();
    m_played.clear();
    m_engineOnCursor = true;
    m_lastFrameShown = false;
    m_index.reset();
    stopEngine();
    m_hasVideo = false;
    m_frame = QImage();
    setMode(Mode::NotOpen);
    emit frameChanged();
}

MediaDevice::Diagnostics MediaDevice::diagnosticsBlocking() const
{
    if (!m_engine)
        return {};
    return m_engine->countsBlocking();
}
