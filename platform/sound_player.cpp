#include "platform/sound_player.h"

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

// One sound being played: libcanberra calls onFinished from its own thread
// when the sound has ended, failed or was cancelled.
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
    {
        std::lock_guard lock(playback->mutex);
        playback->done = true;
        playback->result = errorCode;
    }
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

// Starts one sound and waits for its end. Returns libcanberra's result:
// CA_SUCCESS when the sound played to its end.
int playAndWait(ca_context *context, uint32_t id, const Properties &properties, Playback &playback)
{
    const int started = ca_context_play_full(context, id, properties.get(), onFinished, &playback);
    if (started != CA_SUCCESS)
        return started;
    std::unique_lock lock(playback.mutex);
    if (playback.ended.wait_for(lock, SafetyCap, [&] { return playback.done; }))
        return playback.result;
    lock.unlock();
    qCWarning(lcSound, "A sound did not end within %lld seconds; it is stopped",
              static_cast<long long>(std::chrono::seconds(SafetyCap).count()));
    ca_context_cancel(context, id);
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
    // Both playbacks outlive the context: destroying it may still call a
    // finish callback, for instance of a sound given up after the cap.
    Playback filePlayback;
    Playback defaultPlayback;

    ca_context *context = nullptr;
    if (const int created = ca_context_create(&context); created != CA_SUCCESS) {
        qCDebug(lcSound, "No sound: %s", ca_strerror(created));
        return SoundPlayed::Nothing;
    }
    struct ContextRelease
    {
        ca_context *context;
        ~ContextRelease() { ca_context_destroy(context); }
    } release{context};
    ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "Vidomira", nullptr);

    int result = CA_ERROR_NOTFOUND;
    const QFileInfo file(path);
    if (file.isFile()) {
        Properties properties;
        properties.set(CA_PROP_MEDIA_FILENAME, file.absoluteFilePath());
        properties.set(CA_PROP_CANBERRA_CACHE_CONTROL, QStringLiteral("never"));
        result = playAndWait(context, 1, properties, filePlayback);
        qCDebug(lcSound, "Sound file %s: %s", qUtf8Printable(path), ca_strerror(result));
        if (result == CA_SUCCESS)
            return SoundPlayed::File;
    }
    if (!soundIsUnusable(result))
        return SoundPlayed::Nothing;

    Properties properties;
    properties.set(CA_PROP_EVENT_ID, QString::fromLatin1(DefaultEventId));
    properties.set(CA_PROP_EVENT_DESCRIPTION, QStringLiteral("Default sound"));
    result = playAndWait(context, 2, properties, defaultPlayback);
    qCDebug(lcSound, "Default sound: %s", ca_strerror(result));
    return result == CA_SUCCESS ? SoundPlayed::DefaultSound : SoundPlayed::Nothing;
}
