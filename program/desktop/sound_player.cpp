// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/desktop/sound_player.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include <canberra.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

Q_LOGGING_CATEGORY(lcSound, "vidomira.sound", QtWarningMsg)

using namespace std::chrono_literals;

// The longest the program waits for a sound to report its end. Far longer
// than any event sound; it only matters when a sound server stops answering.
constexpr auto SafetyCap = 30s;

// The freedesktop sound theme's name for the desktop's default sound.
constexpr char DefaultEventId[] = "bell";

// One sound being played: libcanberra calls onFinished, from its own thread,
// once the sound has ended, failed or was cancelled.
struct Playback
{
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    int result = CA_SUCCESS;
};

void onFinished(ca_context *, uint32_t, int errorCode, void *userdata)
{
    auto *playback = static_cast<Playback *>(userdata);
    std::lock_guard lock(playback->mutex);
    playback->done = true;
    playback->result = errorCode;
    // Under the lock: the waiter may free the playback as soon as it sees
    // done, so nothing here touches it after the lock is released.
    playback->ended.notify_all();
}

class Properties
{
public:
    Properties() { ca_proplist_create(&m_list); }
    ~Properties() { if (m_list) ca_proplist_destroy(m_list); }
    Properties(const Properties &) = delete;
    Properties &operator=(const Properties &) = delete;

    void set(const char *key, const QString &value)
    {
        if (m_list)
            ca_proplist_sets(m_list, key, value.toUtf8().constData());
    }
    ca_proplist *get() const { return m_list; }

private:
    ca_proplist *m_list = nullptr;
};

// The program's one libcanberra context, made at the first sound and kept
// to the end. It is never destroyed: libcanberra's ALSA driver lets a
// playback thread run on for a moment after its finish callback, and
// destroying the context then unloads the driver under that thread.
ca_context *soundContext()
{
    static ca_context *const context = [] {
        ca_context *created = nullptr;
        if (const int result = ca_context_create(&created); result != CA_SUCCESS) {
            qCDebug(lcSound, "No sound: %s", ca_strerror(result));
            return static_cast<ca_context *>(nullptr);
        }
        ca_context_change_props(created, CA_PROP_APPLICATION_NAME, "Vidomira", nullptr);
        return created;
    }();
    return context;
}

// Starts one sound and waits for its end. Returns libcanberra's result:
// CA_SUCCESS when the sound played to its end.
int playAndWait(ca_context *context, const Properties &properties)
{
    static uint32_t lastId = 0;
    const uint32_t id = ++lastId;

    auto *playback = new Playback;
    const int started = ca_context_play_full(context, id, properties.get(), onFinished, playback);
    if (started != CA_SUCCESS) {
        // No sound was started, so no callback will come.
        delete playback;
        return started;
    }

    std::unique_lock lock(playback->mutex);
    if (playback->ended.wait_for(lock, SafetyCap, [playback] { return playback->done; })) {
        const int result = playback->result;
        lock.unlock();
        delete playback;
        return result;
    }
    lock.unlock();
    qCWarning(lcSound, "A sound did not end within %lld seconds; it is stopped",
              static_cast<long long>(std::chrono::seconds(SafetyCap).count()));
    ca_context_cancel(context, id);
    // A late callback may still come for this sound, so its playback is
    // left allocated rather than freed under it.
    return CA_ERROR_CANCELED;
}

// Results that mean the sound itself is missing or unusable, as opposed to
// there being no way to play any sound at all.
bool soundIsUnusable(int result)
{
    switch (result) {
    case CA_ERROR_NOTFOUND:
    case CA_ERROR_CORRUPT:
    case CA_ERROR_NOTSUPPORTED:
    case CA_ERROR_ACCESS:
    case CA_ERROR_IO:
    case CA_ERROR_TOOBIG:
        return true;
    default:
        return false;
    }
}

} // namespace

SoundPlayed playSoundSync(const QString &path)
{
    ca_context *context = soundContext();
    if (!context)
        return SoundPlayed::Nothing;

    int result = CA_ERROR_NOTFOUND;
    const QFileInfo file(path);
    if (file.isFile()) {
        Properties properties;
        properties.set(CA_PROP_MEDIA_FILENAME, file.absoluteFilePath());
        properties.set(CA_PROP_CANBERRA_CACHE_CONTROL, QStringLiteral("never"));
        result = playAndWait(context, properties);
        qCDebug(lcSound, "Sound file %s: %s", qUtf8Printable(path), ca_strerror(result));
        if (result == CA_SUCCESS)
            return SoundPlayed::File;
    }
    // ALSA reports a missing device as "not found" too; the default sound
    // then fails the same way at once.
    if (!soundIsUnusable(result))
        return SoundPlayed::Nothing;

    Properties properties;
    properties.set(CA_PROP_EVENT_ID, QString::fromLatin1(DefaultEventId));
    properties.set(CA_PROP_EVENT_DESCRIPTION, QStringLiteral("Default sound"));
    result = playAndWait(context, properties);
    qCDebug(lcSound, "Default sound: %s", ca_strerror(result));
    return result == CA_SUCCESS ? SoundPlayed::DefaultSound : SoundPlayed::Nothing;
}
