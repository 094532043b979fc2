// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/test_videos.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

namespace TestVideos {

QString folder()
{
    // Created at the first call and removed with its contents when the process exits normally.
    static QTemporaryDir dir;
    return dir.path();
}

QString make(const QString &fileName, const QStringList &ffmpegArguments)
{
    const QString path = QDir(folder()).filePath(fileName);
    // Files are reused by name alone and the arguments are not compared, so each name must belong
    // to one set of arguments.
    if (QFileInfo::exists(path))
        return path;
    QProcess ffmpeg;
    // Merged so that the fatal message below can quote what ffmpeg wrote to its error output.
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral(FFMPEG_EXECUTABLE),
                 QStringList{"-nostdin", "-loglevel", "error", "-y"} + ffmpegArguments + QStringList{path});
    // False both when ffmpeg cannot start and when it needs more than two minutes.
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        qFatal("ffmpeg could not make %s: %s", qPrintable(fileName), ffmpeg.readAll().constData());
    return path;
}

// Unlike make(), this writes the file anew at each call, replacing one of the same name.
QString writeFile(const QString &fileName, const QByteArray &bytes)
{
    const QString path = QDir(folder()).filePath(fileName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QString patternClip()
{
    // The division is in whole numbers: 50 / 25 gives 2 s, so PatternFrames has to stay a multiple
    // of 25. The scale filter turns the samples to full range, while the colour options only label
    // the stream.
    return make(QStringLiteral("export clip.mp4"),
                {"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=176x144:rate=25:duration=%1").arg(PatternFrames / 25),
                 "-vf", "scale=out_range=full", "-c:v", "libx264", "-g", "12", "-bf", "2", "-pix_fmt", "yuv420p",
                 "-color_range", "pc", "-colorspace", "smpte170m"});
}

QList<QByteArray> ffmpegPatternFrames(const QList<int> &frames)
{
    QStringList chosen;
    // Frames 3 and 7 become "eq(n\,3)+eq(n\,7)", which is non-zero for just those two. The
    // backslash keeps the comma from ending the filter. Pictures come out in clip order, whatever
    // the order of the list, and a number given twice yields one picture.
    for (const int n : frames)
        chosen << QStringLiteral("eq(n\\,%1)").arg(n);
    QProcess ffmpeg;
    // Passthrough stops ffmpeg from repeating frames to fill the gaps that select leaves. The
    // output channels stay separate here, so messages cannot mix with the pixels.
    ffmpeg.start(QStringLiteral(FFMPEG_EXECUTABLE),
                 {"-nostdin", "-loglevel", "error", "-i", patternClip(), "-vf",
                  QStringLiteral("select=%1,scale=in_color_matrix=bt601:in_range=pc:"
                                 "flags=accurate_rnd+full_chroma_int,format=rgb24")
                      .arg(chosen.join(u'+')),
                  "-fps_mode", "passthrough", "-f", "rawvideo", "-"});
    ffmpeg.waitForFinished(120000);
    const QByteArray all = ffmpeg.readAllStandardOutput();
    // 76032 bytes a frame, three per pixel without row padding; an incomplete frame at the end is
    // dropped by the loop.
    constexpr qsizetype FrameBytes = 176 * 144 * 3;
    QList<QByteArray> split;
    for (qsizetype at = 0; at + FrameBytes <= all.size(); at += FrameBytes)
        split << all.mid(at, FrameBytes);
    return split;
}

// Each of red, green and blue takes one of four levels, so 64 frames have
// colours far apart: decoding and scaling cannot turn one into another.
QColor colourOfFrame(int frame)
{
    // Two bits of the number per channel: frame 27 has red 3, green 2 and blue 1, giving (255,
    // 170, 85). Frame 91, 64 later, looks the same.
    return QColor((frame & 3) * 85, ((frame >> 2) & 3) * 85, ((frame >> 4) & 3) * 85);
}

int frameOfColour(QColor colour)
{
    auto level = [](int value) -> int {
        const int l = int(std::lround(value / 85.0));
        // Allows for coding losses: 180 is 10 away from 170 and gives level 2, but 128 is 42 away
        // from it and gives -1.
        return std::abs(value - l * 85) <= 20 ? l : -1;
    };
    const int r = level(colour.red()), g = level(colour.green()), b = level(colour.blue());
    if (r < 0 || g < 0 || b < 0)
        return -1;
    // Puts the two-bit levels back together: 3, 2 and 1 give 3 + 8 + 16 = 27.
    return r | (g << 2) | (b << 4);
}

int frameShown(const QImage &picture)
{
    return frameOfColour(picture.pixelColor(picture.width() / 2, picture.height() / 2));
}

namespace {

// Each frame's colour computed for every pixel of a size-sized picture,
// scaled to 320 x 240 without smoothing.
QString colours(const QString &fileName, double seconds, const QString &size)
{
    // The geq expressions are colourOfFrame() in ffmpeg's terms, and the two must change together.
    // Enlarging without smoothing keeps each frame one solid colour.
    return make(fileName,
                {"-f", "lavfi", "-i",
                 QStringLiteral("color=c=black:s=%1:r=%2:d=%3").arg(size).arg(ColourFps).arg(seconds),
                 "-vf",
                 "format=gbrp,geq=r='mod(N\\,4)*85':g='mod(floor(N/4)\\,4)*85':b='mod(floor(N/16)\\,4)*85',"
                 "scale=320:240:flags=neighbor,format=yuv420p",
                 "-c:v", "mpeg4", "-q:v", "2", "-g", "10", "-an"});
}

} // namespace

QString colourVideo()
{
    // 40 / 50 needs the cast to give 0.8; in whole numbers it would be 0.
    return colours(QStringLiteral("colours.avi"), double(ColourFrames) / ColourFps, QStringLiteral("320x240"));
}

// The colour is computed for a small picture: the same solid frames, made
// in a fraction of the time.
QString longColourVideo()
{
    // 30 s at 50 frames a second is 1500 frames, so the colours repeat: frame 100 reads back as
    // 36.
    return colours(QStringLiteral("long_colours.avi"), LongVideoSeconds, QStringLiteral("16x12"));
}

QString sceneVideo()
{
    // At 25 frames a second the scenes last 40, 30, 20, 20, 50 and 40 frames, 200 in all, which
    // puts the cuts at 40, 70, 90 and 110. The join at 160 is black to black. Changing a duration
    // means changing SceneFrames and SceneCutFrames as well.
    return make(QStringLiteral("scenes.mp4"),
                {"-f", "lavfi", "-i", "testsrc=s=320x240:r=25:d=1.6",
                 "-f", "lavfi", "-i", "smptebars=s=320x240:r=25:d=1.2",
                 "-f", "lavfi", "-i", "color=c=red:s=320x240:r=25:d=0.8",
                 "-f", "lavfi", "-i", "color=c=blue:s=320x240:r=25:d=0.8",
                 "-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=2,fade=t=out:st=0.8:d=1.2",
                 "-f", "lavfi", "-i", "smptebars=s=320x240:r=25:d=1.6,fade=t=in:st=0:d=1.2",
                 "-filter_complex", "[0][1][2][3][4][5]concat=n=6:v=1:a=0,format=yuv420p",
                 "-c:v", "libx264", "-g", "12", "-bf", "2", "-crf", "12", "-an"});
}

QString quartersVideo()
{
    // A lossless codec with full-resolution chroma keeps the colours from bleeding across the
    // borders between the quarters.
    return make(QStringLiteral("quarters.avi"),
                {"-f", "lavfi", "-i", "color=c=red:s=160x120:r=25:d=0.4",
                 "-f", "lavfi", "-i", "color=c=lime:s=160x120:r=25:d=0.4",
                 "-f", "lavfi", "-i", "color=c=blue:s=160x120:r=25:d=0.4",
                 "-f", "lavfi", "-i", "color=c=white:s=160x120:r=25:d=0.4",
                 "-filter_complex", "[0][1]hstack[top];[2][3]hstack[bottom];[top][bottom]vstack,format=yuv444p",
                 "-c:v", "ffv1", "-an"});
}

namespace {

// Computed on a 4 x 4 picture, where pixel (X, Y) is bit X + 4 * Y of frame number N, then
// enlarged to blocks of 32 pixels. Frame 5 has bits 0 and 2, so (0, 0) and (2, 0) are white.
const char *const NumberPattern = "format=gray,geq=lum='255*mod(floor(N/pow(2\\,X+4*Y))\\,2)',"
                                  "scale=128:128:flags=neighbor,format=yuv420p";

} // namespace

QString numberedVideo()
{
    return make(QStringLiteral("numbered.mp4"),
                {"-f", "lavfi", "-i",
                 QStringLiteral("color=c=black:s=4x4:r=%1:d=%2").arg(NumberedFps).arg(NumberedFrames / NumberedFps),
                 "-vf", NumberPattern, "-c:v", "libx264", "-preset", "ultrafast", "-qp", "10", "-g", "250", "-an"});
}

QString numberedVariableRateVideo()
{
    // setpts moves frames 0, 1, 2, 3 to 0, 1, 3, 4 sixtieths of a second, and passthrough keeps
    // those times. It comes after the pattern and leaves the numbers alone.
    return make(QStringLiteral("numbered_vfr.mp4"),
                {"-f", "lavfi", "-i", QStringLiteral("color=c=black:s=4x4:r=60:d=%1").arg(NumberedVfrFrames / 60),
                 "-vf", QString::fromLatin1(NumberPattern) + ",setpts=(N+floor(N/2))/60/TB",
                 "-fps_mode", "passthrough", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "10",
                 "-g", "250", "-an"});
}

// 599 repeats after the first pass make 600 passes of about 30 s, some five hours.
QString longNumberedVariableRateVideo()
{
    // Copied, not encoded again: made in a moment.
    return make(QStringLiteral("numbered_vfr_long.mp4"),
                {"-stream_loop", "599", "-i", numberedVariableRateVideo(), "-c", "copy"});
}

double numberedVfrTimeOf(int frame)
{
    // The whole-number division matches floor(N/2) in the setpts expression: frame 3 starts at (3
    // + 1) / 60 s.
    return double(frame + frame / 2) / 60.0;
}

int numberShown(const QImage &picture)
{
    if (picture.size() != QSize(200, 200))
        return -1;
    int number = 0;
    for (int bit = 0; bit < 16; ++bit) {
        // Samples the middle of each 50-pixel block, away from blurred edges: bit 6 is column 2,
        // row 1, at (125, 75).
        const int grey = qGray(picture.pixel((bit % 4) * 50 + 25, (bit / 4) * 50 + 25));
        // Greys from 81 to 175 are neither colour, so the whole picture is refused rather than
        // misread.
        if (grey > 80 && grey < 176)
            return -1;
        if (grey >= 176)
            number |= 1 << bit;
    }
    return number;
}

QString soundOnly()
{
    return make(QStringLiteral("sound.wav"),
                {"-f", "lavfi", "-i", "sine=frequency=440:duration=1"});
}

} // namespace TestVideos
