// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/media_device.h"

#include "platform/frame_index.h"
#include "platform/frame_renderer.h"
#include "platform/media_refusals.h"

#include <QFileInfo>

// Opening and closing a file: the engine and renderer each file gets, and
// the readers tried in turn. The transport itself is in media_device.cpp.

// Each file gets an engine of its own, started by its open, not with the
// window, so the program comes up quickly; whatever the engine kept for a
// file goes with it.
void MediaDevice::startEngine(MediaEngine::Reader reader)
{
    stopEngine();
    m_engine = std::make_unique<MediaEngine>(reader);
    m_renderer = std::make_unique<FrameRenderer>(*m_engine, m_frameSize);
    connect(m_engine.get(), &MediaEngine::restarted, this, &MediaDevice::onRestarted);
    connect(m_engine.get(), &MediaEngine::pausedChanged, this, &MediaDevice::checkFinished);
    connect(m_engine.get(), &MediaEngine::endReachedChanged, this, &MediaDevice::onEndReached);
    connect(m_engine.get(), &MediaEngine::failed, this, &MediaDevice::onEngineFailed);
    connect(m_renderer.get(), &FrameRenderer::frameDue, this, &MediaDevice::drawIfDue);
}

// The renderer goes before the engine it draws from.
void MediaDevice::stopEngine()
{
    m_renderer.reset();
    m_engine.reset();
}

void MediaDevice::open(const QString &path)
{
    close();
    stopEngine(); // the one a failed open left behind
    const QFileInfo file(path);
    MediaRefusals::checkReadable(file);
    const QString absolute = file.absoluteFilePath();

    // The engine reads most files with readers of its own and the rest with
    // FFmpeg's. Where its own reader finds nothing it can decode (Cinepak in
    // Matroska, from old games, is one such file), FFmpeg's reader is asked
    // before the file is refused; a file that has sound but no picture with
    // the first reader is shown with the picture the second finds.
    using Reader = MediaEngine::Reader;
    using LastTry = MediaEngine::LastTry;
    try {
        load(absolute, Reader::Own, LastTry::No);
    } catch (const MediaEngine::NothingDecodable &first) {
        try {
            load(absolute, Reader::FFmpeg, LastTry::Yes);
        } catch (const PlatformError &) {
            stopEngine();
            if (!first.soundPlays())
                throw PlatformError(first.message());
            // FFmpeg's reader finds no picture either: the sound plays.
            load(absolute, Reader::Own, LastTry::Yes);
        }
    }
    // The first frame is shown: the frame index is read behind it.
    if (m_hasVideo)
        startIndexing(absolute);
}

void MediaDevice::load(const QString &absolute, MediaEngine::Reader reader, MediaEngine::LastTry lastTry)
{
    startEngine(reader);
    bool firstFrameDrawn = false;
    m_engine->load(absolute, lastTry, [this, &firstFrameDrawn] {
        m_renderer->setRotation(m_engine->rotation());
        firstFrameDrawn = m_renderer->drawIfDue() != FrameRenderer::Drawn::Nothing || firstFrameDrawn;
    });
    // The engine can say it has started before its first frame was drawn
    // here (its notices of the file being loaded and of the start can come
    // together on a busy machine): the frames drawn from now on are turned
    // as well.
    m_renderer->setRotation(m_engine->rotation());
    m_hasVideo = m_engine->hasVideo();
    m_frame = firstFrameDrawn ? m_renderer->picture() : QImage();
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

MediaDevice::Diagnostics MediaDevice::diagnostics() const
{
    if (!m_engine)
        return {};
    const MediaEngine::Counts counts = m_engine->counts();
    return {counts.framesExpected, counts.framesDropped, counts.decoderFramesDropped, counts.decodingThreads};
}
