// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/mpv_handle.h"

#include "engine/extra_options.h"
#include "engine/engine_refusal.h"
#include "protocol/decode_limits.h"

#include <mpv/client.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

struct Option
{
    const char *name;
    const char *value;
    // Whether the engine must take it: the lock-down options must, and an
    // engine that does not know one of them is not used. The others only
    // shape the picture and sound.
    bool required;
};

// The decoder's limit on the pixels of a picture (protocol/decode_limits.h).
const QByteArray MostPixels = "max_pixels=" + QByteArray::number(DecodeLimits::MostPicturePixels);

// Options set before the core starts. Everything a user's mpv set-up or the
// opened file could otherwise bring in is switched off: the program plays the
// one file chosen in its open dialog and nothing else.
const Option LockedDownOptions[] = {
    {"config", "no", true},
    {"load-scripts", "no", true},
    // The scripts built into the engine run whatever load-scripts says.
    {"load-stats-overlay", "no", true},
    {"load-osd-console", "no", true},
    {"load-auto-profiles", "no", true},
    {"ytdl", "no", true},
    {"osc", "no", true},
    {"input-default-bindings", "no", true},
    {"input-vo-keyboard", "no", true},
    {"input-terminal", "no", true},
    {"terminal", "no", true},
    {"msg-level", "all=no", false},
    {"resume-playback", "no", true},
    {"save-position-on-quit", "no", true},
    {"sub-auto", "no", true},
    {"audio-file-auto", "no", true},
    {"cover-art-auto", "no", true},
    {"load-unsafe-playlists", "no", true},
    {"access-references", "no", true},
    {"osd-level", "0", false},
    // The picture is drawn in software into the window; no OpenGL and no
    // hardware decoding, so it looks the same on every machine.
    {"vo", "libmpv", true},
    {"hwdec", "no", true},
    // Hand each frame over at its own time, not up to 50 ms ahead of it:
    // the renderer draws a frame as soon as it is handed over, and the
    // program shows it at once. The engine's position asked while a frame
    // waits to be drawn is then that frame's unless the engine drew it later
    // than the next frame's time (see FrameRenderer::draw()).
    {"video-timing-offset", "0", true},
    // Fill the whole video area whatever the video's own aspect.
    {"keepaspect", "no", false},
    // The software renderer does not turn pictures: left to it, a phone
    // video's rotation of 90 or 270 degrees aborts the process as the first
    // frame is drawn, and one of 180 shows upside down. The engine leaves
    // pictures as they are stored; the frame renderer turns the drawn
    // picture upright itself (see FrameRenderer::setRotation()).
    {"video-rotate", "no", true},
    // Convert colours with the engine's FFmpeg scaler. Through its other
    // converter the software renderer lost the picture's own matrix and
    // range: full-range and BT.601 pictures (cameras' motion JPEG, DVDs,
    // phones' full-range video) came out up to 80 levels off. FFmpeg's
    // scaler follows them, as FFmpeg's own decoding does.
    {"sws-allow-zimg", "no", true},
    // Scale down by averaging the source pixels each picture pixel covers:
    // the least work of FFmpeg's scalers for a picture made smaller, the
    // 200 x 200 area almost always is (a quarter of the CPU of playing a
    // 1920 x 1080 video went to the default filter), and no shimmer on fine
    // detail as with skipping pixels.
    {"sws-scaler", "area", true},
    // Stay on the last frame at the end instead of unloading the file.
    {"keep-open", "always", true},
    {"idle", "yes", true},
    {"pause", "yes", true},
    // Memory stays bounded whatever the video and the machine: the decoder
    // holds a few frames for each of its threads, whose number the engine
    // sizes to each file's pictures (one unless they are HD or larger, never
    // more than the cores or 8; see MediaEngine), and a picture larger than
    // the decode limit is refused, not decoded.
    {"vd-lavc-threads", "1", true},
    {"vd-lavc-o", MostPixels.constData(), true},
    // The sound outputs of a Linux desktop, tried in this order. SDL's, which
    // the engine would otherwise try last, goes to these same ones: it could
    // only fail where they did, after loading its own sound drivers into the
    // engine's memory.
    {"ao", "pipewire,pulse,alsa,jack", false},
    // Play the picture even when there is no sound device.
    {"audio-fallback-to-null", "yes", false},
};

// A command's words as the null-terminated UTF-8 array libmpv takes.
class CommandArgs
{
public:
    explicit CommandArgs(const QStringList &args)
    {
        m_utf8.reserve(args.size());
        for (const QString &arg : args)
            m_utf8.push_back(arg.toUtf8());
        for (const QByteArray &arg : m_utf8)
            m_argv.push_back(arg.constData());
        m_argv.push_back(nullptr);
    }
    const char **data() { return m_argv.data(); }

private:
    std::vector<QByteArray> m_utf8;
    std::vector<const char *> m_argv;
};

// Converts a property value read as an mpv_node to a QVariant.
QVariant fromNode(const mpv_node &node)
{
    switch (node.format) {
    case MPV_FORMAT_STRING:
        return QString::fromUtf8(node.u.string);
    case MPV_FORMAT_FLAG:
        return bool(node.u.flag);
    case MPV_FORMAT_INT64:
        return qlonglong(node.u.int64);
    case MPV_FORMAT_DOUBLE:
        return node.u.double_;
    case MPV_FORMAT_NODE_MAP: {
        QVariantMap map;
        for (int i = 0; i < node.u.list->num; ++i)
            map.insert(QString::fromUtf8(node.u.list->keys[i]), fromNode(node.u.list->values[i]));
        return map;
    }
    default:
        return {};
    }
}

// The extra options to try (engine/extra_options.h), over the options above
// but for the lock-down's, which they cannot undo.
void setExtraOptions(mpv_handle *handle)
{
    for (const auto &option : extraEngineOptions()) {
        // Named, not bound: clang 14 (the fuzz build's) cannot capture a binding.
        const QByteArray &name = option.first;
        const QByteArray &value = option.second;
        const bool lockedDown = std::any_of(std::begin(LockedDownOptions), std::end(LockedDownOptions),
                                            [&name](const Option &locked) { return locked.required && name == locked.name; });
        if (lockedDown || mpv_set_option_string(handle, name.constData(), value.constData()) < 0)
            std::fprintf(stderr, "vidomira-engine: the option %s is not taken\n", name.constData());
    }
}

} // namespace

MpvHandle::MpvHandle()
    : m_handle(mpv_create())
{
    if (!m_handle)
        throw EngineRefusal{EngineMessages::Refusal::NotStarted,
                            QStringLiteral("The media engine could not be started")};
    for (const Option &option : LockedDownOptions) {
        if (mpv_set_option_string(m_handle, option.name, option.value) < 0 && option.required) {
            mpv_terminate_destroy(m_handle);
            m_handle = nullptr;
            throw EngineRefusal{EngineMessages::Refusal::NotStarted,
                                QStringLiteral("The media engine could not be started: it does not accept "
                                               "the setting %1=%2")
                                    .arg(QLatin1String(option.name), QLatin1String(option.value))};
        }
    }
    setExtraOptions(m_handle);
    if (mpv_initialize(m_handle) < 0) {
        mpv_terminate_destroy(m_handle);
        m_handle = nullptr;
        throw EngineRefusal{EngineMessages::Refusal::NotStarted,
                            QStringLiteral("The media engine could not be started")};
    }
}

MpvHandle::~MpvHandle()
{
    if (m_handle)
        mpv_terminate_destroy(m_handle);
}

int MpvHandle::command(const QStringList &args)
{
    CommandArgs argv(args);
    return mpv_command(m_handle, argv.data());
}

qint64 MpvHandle::loadFile(const QString &url, const char *how, const char *options)
{
    // By the arguments' names: where the options come among them differs
    // between versions of the engine.
    const QByteArray url8 = url.toUtf8();
    const char *keys[] = {"name", "url", "flags", "options"};
    mpv_node values[4];
    const char *texts[] = {"loadfile", url8.constData(), how, options};
    const int count = options ? 4 : 3;
    for (int i = 0; i < count; ++i) {
        values[i].format = MPV_FORMAT_STRING;
        values[i].u.string = const_cast<char *>(texts[i]);
    }
    mpv_node_list list{count, values, const_cast<char **>(keys)};
    mpv_node command;
    command.format = MPV_FORMAT_NODE_MAP;
    command.u.list = &list;
    mpv_node result;
    if (mpv_command_node(m_handle, &command, &result) < 0)
        return -1;
    qint64 entry = -1;
    if (result.format == MPV_FORMAT_NODE_MAP) {
        for (int i = 0; i < result.u.list->num; ++i) {
            if (std::strcmp(result.u.list->keys[i], "playlist_entry_id") == 0
                && result.u.list->values[i].format == MPV_FORMAT_INT64)
                entry = result.u.list->values[i].u.int64;
        }
    }
    mpv_free_node_contents(&result);
    return entry;
}

int MpvHandle::setProperty(const char *name, bool value)
{
    int flag = value ? 1 : 0;
    return mpv_set_property(m_handle, name, MPV_FORMAT_FLAG, &flag);
}

int MpvHandle::setProperty(const char *name, double value)
{
    return mpv_set_property(m_handle, name, MPV_FORMAT_DOUBLE, &value);
}

int MpvHandle::setProperty(const char *name, const QString &value)
{
    const QByteArray text = value.toUtf8();
    return mpv_set_property_string(m_handle, name, text.constData());
}

QVariant MpvHandle::property(const char *name) const
{
    mpv_node node;
    if (mpv_get_property(m_handle, name, MPV_FORMAT_NODE, &node) < 0)
        return {};
    QVariant value = fromNode(node);
    mpv_free_node_contents(&node);
    return value;
}

void MpvHandle::observeFlag(const char *name)
{
    mpv_observe_property(m_handle, 0, name, MPV_FORMAT_FLAG);
}

void MpvHandle::observeNumber(const char *name)
{
    mpv_observe_property(m_handle, 0, name, MPV_FORMAT_DOUBLE);
}
