// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "engine/frame_renderer.h"
#include "engine/heartbeat.h"
#include "engine/media_engine.h"
#include "protocol/engine_messages.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSize>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct msghdr;

// The engine process's side of the messages (protocol/engine_messages.h):
// carries out what the program asks of the one media file it was given, as
// the media engine and its renderer, and tells the program what the engine
// does. Pictures are drawn into the frame slots the program shares; a slot
// is drawn into again once the program has released it.
//
// Everything it touches was handed over at start: the socket, the media
// file twice (the engine's and the frame times' reading) and the frame
// slots. It opens no file and no socket of its own.
class EngineServer : public QObject
{
    Q_OBJECT

public:
    // Maps the frame slots for pictures of frameSize. Throws
    // std::runtime_error when they cannot be mapped. heartbeat says the
    // engine is working while a piece of the main thread's work holds it up.
    // renderApi: see FrameRenderer::Api; drawingTestMode: what the
    // engine's test modes change in the drawing (DrawingTestMode).
    EngineServer(Heartbeat &heartbeat, QSize frameSize, FrameRenderer::Api renderApi = FrameRenderer::Api::Software,
                 DrawingTestMode drawingTestMode = {});
    ~EngineServer() override;

    // Starts taking the program's messages; the application quits when the
    // program goes or sends what makes no sense.
    // Before the sandbox: starts the engine and its renderer, and opens the
    // sound output, which cannot be reached from inside.
    void prepare();
    void start();
    // The program went away (or sent what makes no sense); after prepare(),
    // the process then ends without starting.
    bool quitting() const { return m_quitting; }

private:
    void readMessages();
    void handle(const std::vector<char> &packet);
    void open(const EngineMessages::Open &request);
    void answer(EngineMessages::Question question);
    void drawDue();
    void sendWaiting();
    void sendFrame(EngineMessages::Frame frame);
    void sendNoticed();
    void release(const EngineMessages::Released &released);
    void setSound(const EngineMessages::Sound &sound);
    void startReadingFrameTimes();
    // A time moved onto the engine's clock, or onto the frame times': they
    // count from their readers' starts (see FrameTimesRead::start), and a
    // bare MPEG video stream's frames are timed otherwise (see
    // FrameTimesRead::engineTimes). As it is until the frame times are read.
    enum class Clock { Engine, FrameTimes };
    double onClock(double seconds, Clock clock) const;
    void stopEngine();
    void send(EngineMessages::Type type, const void *payload = nullptr, std::size_t size = 0);
    // Says the engine is working, once a second, while it cannot answer.
    void sayAliveWhenDue();
    template<typename T>
    void send(EngineMessages::Type type, const T &payload) { send(type, &payload, sizeof payload); }
    // Takes the packets waiting on the socket; false when the program is gone.
    bool receive(std::deque<std::vector<char>> &into);
    // Puts the media file's descriptors, come with UseFile, in place; false
    // when UseFile came without them.
    bool takeFiles(msghdr &message, bool useFile);
    void quit();

    Heartbeat &m_heartbeat;
    const QSize m_frameSize;
    uchar *m_slots = nullptr;
    std::size_t m_slotBytes = 0;
    bool m_slotBusy[EngineMessages::FrameSlots] = {};
    // The picture last drawn, while it waits for a free slot, and what is
    // sent with it (its slot is chosen as it goes).
    std::unique_ptr<uchar, void (*)(void *)> m_waitingPicture;
    std::optional<EngineMessages::Frame> m_waiting;
    // How long a due picture may wait for a free slot before it is drawn
    // all the same, well within the fifth of a second the engine's video
    // output waits for it.
    static constexpr qint64 DrawWithinMs = 100;
    QTimer m_drawLater;
    // New pictures drawn that never went to the program: a newer one took
    // the place of each while it waited, or its frame was unsure. They are
    // frames left out as the engine's own are (Question::DroppedFrames).
    long m_picturesLeftOut = 0;
    // The engine's word on its length, rate and position as last sent, and
    // how long a change of position may wait for a frame to go with.
    EngineMessages::Noticed m_sent{};
    QTimer m_noticedLater;
    static constexpr int NoticedWithin = 100; // ms
    std::unique_ptr<QSocketNotifier> m_notifier;
    // The engine first, so the renderer, which needs it, goes first.
    std::unique_ptr<MediaEngine> m_mediaEngine;
    const FrameRenderer::Api m_renderApi;
    // Why the engine or its renderer could not be made, if they could not:
    // every open is refused with it.
    std::optional<MediaEngine::Refused> m_notStarted;
    std::unique_ptr<FrameRenderer> m_renderer;
    // Messages that came while an open was in hand, taken after it.
    std::deque<std::vector<char>> m_later;
    bool m_opening = false;
    bool m_hasFile = false;
    QElapsedTimer m_sinceAlive;
    // The seeks and steps taken in hand (see EngineMessages::Frame).
    std::uint32_t m_moves = 0;
    bool m_quitting = false;
    // Set by the frame times' thread: the start the frame times count from,
    // and every frame's time as read and as the engine gives it, where the
    // two differ but for their starts (none for most files).
    struct Clocks
    {
        bool read = false;
        double start = 0.0;
        std::vector<double> frameTimes;
        std::vector<double> engine;
    };
    Clocks m_clocks;
    // The start the engine's positions count from, for the file open.
    double m_engineStart = 0.0;
    mutable std::mutex m_clocksTaken;
    // Set once the frame times are read: only then is a time moved from
    // one clock to the other, and the clocks' lock taken.
    std::atomic<bool> m_clocksRead{false};
    std::atomic<bool> m_cancelFrameTimes{false};
    std::thread m_frameTimesReader;
    const DrawingTestMode m_drawingTestMode;
};
