// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/real_world/real_world_corpus.h"

#include "tests/support/test_videos.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace RealWorldCorpus {

// Describes test videos as ffmpeg arguments and turns a description into a file. The helpers give
// the input half of a command, the table rows add encoder options, and settings that few rows need
// are set on a row after it is stored. make() passes a row's arguments to TestVideos::make() and,
// for rows with a copy pass or damage, carries that first file through further steps to the final
// name. The only state kept between calls is the files in the test videos' folder.
QString pattern(const QString &size, const QString &rate, double seconds)
{
    // 1.3 radians a frame: neighbours are three quarters of a turn apart.
    return QStringLiteral("testsrc2=s=%1:r=%2:d=%3,hue=H=1.3*n").arg(size, rate).arg(seconds);
}

namespace {

// The filter graph stands in for an input file. What a row appends after this belongs to the
// output, unless it opens a second input with its own "-f lavfi -i".
QStringList from(const QString &filter)
{
    return {"-f", "lavfi", "-i", filter};
}

// The defaults give 30 frames (1.2 s at 25 a second); rows that ask for 15 a second get 18. The
// rate is text so that a fraction such as 30000/1001 reaches ffmpeg exactly.
QStringList source(const QString &size, const QString &rate = QStringLiteral("25"), double seconds = 1.2)
{
    return from(pattern(size, rate, seconds));
}

// A phone's H.264 in MP4, tagged BT.709 as phones tag it, its pixels made
// with that matrix. ffmpeg's scaler places each colour sample between the
// four pixels it stands for; the file says so, as H.264 without the tag
// means beside the first of them.
QStringList phoneVideo(const QString &size)
{
    // The scale filter makes the pixels, while the options after the encoder's only label them.
    // Change both together, or a player will decode with another matrix than the one the colours
    // were made with.
    return source(size) + QStringList{"-vf", "scale=out_color_matrix=bt709:out_range=tv",
                                      "-c:v", "libx264", "-preset", "veryfast", "-colorspace", "bt709",
                                      "-color_primaries", "bt709", "-color_trc", "bt709",
                                      "-chroma_sample_location", "center"};
}

// Fills in what every row has; all other fields keep the header's defaults, so a new field needs a
// sensible default there.
Shape shape(const QString &name, const QString &fileName, const QString &standsFor, const QStringList &arguments,
            bool everyday = false)
{
    Shape made;
    made.name = name;
    made.fileName = fileName;
    made.standsFor = standsFor;
    made.ffmpegArguments = arguments;
    made.everyday = everyday;
    return made;
}

} // namespace

QList<Shape> shapes()
{
    QList<Shape> all;
    // Returns the stored row, not the argument, so that a caller can set further fields on it. The
    // reference holds only until the next add(), as a growing list may move its rows; each named
    // reference below is therefore finished with before another row is added.
    auto add = [&all](Shape made) -> Shape & {
        all << std::move(made);
        return all.last();
    };

    add(shape("MJPEG AVI", "camera-mjpeg.avi", "a camera's motion JPEG, full range BT.601",
              source("640x480") + QStringList{"-c:v", "mjpeg", "-q:v", "3"}, true));
    // RGB and 4:4:4 pictures have a colour sample for each pixel, which the
    // engine's scaler takes as lying where their tag says, between pixels.
    add(shape("uncompressed AVI", "uncompressed.avi", "an old capture program's uncompressed BGR",
              source("320x240") + QStringList{"-c:v", "rawvideo", "-pix_fmt", "bgr24"}, true))
        .comparePlacement = true;
    add(shape("Cinepak AVI", "cinepak.avi", "an old game's or CD-ROM's Cinepak",
              source("160x120", "15") + QStringList{"-c:v", "cinepak"}));
    add(shape("Cinepak MKV", "cinepak.mkv", "Cinepak in Matroska, codec id V_QUICKTIME",
              source("160x120", "15") + QStringList{"-c:v", "cinepak"}, true));
    // The sound is a second input and needs its own "-f lavfi", as that option counts only for the
    // input after it. Without "-map", ffmpeg takes one video and one audio stream from the inputs.
    add(shape("Cinepak MKV with Vorbis", "cinepak-vorbis.mkv",
              "an old game's Cinepak in Matroska (V_QUICKTIME) with its Vorbis sound track",
              source("160x120", "15") + QStringList{"-f", "lavfi", "-i", "sine=d=1.2:sample_rate=22050",
                                                    "-c:v", "cinepak", "-c:a", "libvorbis"},
              true));
    add(shape("MS Video 1 AVI", "msvideo1.avi", "an old PC's Microsoft Video 1",
              source("320x240", "15") + QStringList{"-c:v", "msvideo1"}));
    add(shape("HuffYUV AVI", "huffyuv.avi", "a lossless capture in HuffYUV",
              source("320x240") + QStringList{"-c:v", "huffyuv", "-pix_fmt", "yuv422p"}));
    add(shape("FFV1 MKV", "ffv1.mkv", "an archive's lossless FFV1",
              source("320x240") + QStringList{"-c:v", "ffv1"}));
    add(shape("ProRes MOV", "prores.mov", "an editor's ProRes 422, 10 bits",
              source("640x360") + QStringList{"-c:v", "prores_ks", "-profile:v", "2"}));
    add(shape("DNxHR MOV", "dnxhr.mov", "an editor's DNxHR",
              source("640x360") + QStringList{"-c:v", "dnxhd", "-profile:v", "dnxhr_lb", "-pix_fmt", "yuv422p"}));
    add(shape("MPEG-1", "mpeg1.mpg", "a Video CD's MPEG-1 in a program stream",
              source("352x288") + QStringList{"-c:v", "mpeg1video", "-q:v", "3", "-f", "mpeg"}));
    // Encoded with the same options as the MPEG-1 row above; only the "-f" muxer differs, so what
    // sets the two rows apart is the container.
    add(shape("MPEG-1 elementary stream", "bare-mpeg1.m1v",
              "a bare MPEG-1 video stream, without a program stream around it",
              source("352x288") + QStringList{"-c:v", "mpeg1video", "-q:v", "3", "-f", "mpeg1video"}));
    add(shape("MPEG-2 elementary stream", "bare-mpeg2.m2v",
              "a bare MPEG-2 video stream, as DVD authoring tools take it in",
              source("720x576") + QStringList{"-c:v", "mpeg2video", "-b:v", "6M", "-f", "mpeg2video"}));
    // At most two B-frames in a row, and a key frame at least every 10 frames, so the 30 frames
    // hold several places to seek to.
    Shape &bareH264 = add(shape("H.264 elementary stream", "bare-h264.h264",
                                "a bare H.264 stream with B-frames, as a capture card's or a camera's raw recorder writes it",
                                source("320x240") + QStringList{"-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-g",
                                                                "10", "-f", "h264"}));
    bareH264.knownFault = QStringLiteral(
        "its packets carry no time at all: the frame index refuses them (the readout counts 0 frames), and the "
        "engine's player cannot seek in such a stream (Prev, Next and seeks leave the picture where it was)");
    bareH264.knownLabelFault = QStringLiteral(
        "the same cause: after Next, Stop or a seek, captures are labelled frame 0 whatever they show");
    // The flags code the frames as interlaced, with the top field first. The pattern itself is
    // progressive, so both fields of a frame show the same moment and no combing appears.
    add(shape("DVD PAL", "dvd-pal.vob", "a DVD's interlaced MPEG-2, 720 x 576",
              source("720x576") + QStringList{"-c:v", "mpeg2video", "-flags", "+ilme+ildct", "-top", "1",
                                              "-b:v", "6M", "-f", "vob"},
              true));
    // Bottom field first, the other way round from the PAL row. 1.2 s at this rate comes to 36
    // frames.
    add(shape("DVD NTSC", "dvd-ntsc.vob", "a DVD's interlaced MPEG-2, 720 x 480 at 30000/1001",
              source("720x480", "30000/1001") + QStringList{"-c:v", "mpeg2video", "-flags", "+ilme+ildct",
                                                            "-top", "0", "-b:v", "6M", "-f", "vob"}));
    // Baseline H.263 knows only a few picture sizes, and 176 x 144 is one of them; most other
    // sizes make the encoder refuse.
    add(shape("H.263 3GP", "h263.3gp", "an old mobile phone's H.263",
              source("176x144", "15") + QStringList{"-c:v", "h263"}));
    add(shape("FLV1", "flv1.flv", "a web video's Sorenson Spark",
              source("320x240") + QStringList{"-c:v", "flv1", "-q:v", "3"}));
    // For libtheora a higher "-q:v" means a better picture, the reverse of the MJPEG and MPEG
    // rows, where a lower one does.
    add(shape("Theora OGG", "theora.ogv", "Theora in Ogg",
              source("320x240") + QStringList{"-c:v", "libtheora", "-q:v", "7"}));
    // Frames 2 to 6 of every 10 left out, each frame after a gap turned
    // round the colour wheel as any other.
    add(shape("Theora screencast with gaps", "screencast-gaps.ogv",
              "a screencast's Theora in Ogg, no frame written while the screen stood still",
              from("testsrc2=s=320x240:r=25:d=1.6,select='not(between(mod(n\\,10)\\,2\\,6))',hue=H=1.3*n")
                  + QStringList{"-c:v", "libtheora", "-q:v", "7", "-vsync", "vfr"}));
    add(shape("VP8 WebM", "vp8.webm", "a web video's VP8",
              source("320x240") + QStringList{"-c:v", "libvpx", "-b:v", "1M", "-deadline", "realtime"}));
    // Realtime mode with a high "-cpu-used" gives up compression for speed, which counts here
    // because the files are encoded while the tests run.
    add(shape("VP9 WebM", "vp9.webm", "a web video's VP9",
              source("320x240") + QStringList{"-c:v", "libvpx-vp9", "-b:v", "1M", "-deadline", "realtime",
                                              "-cpu-used", "8"}));
    // Brightness and colour pass through geq unchanged; only alpha is new: 255 for columns 0 to
    // 159 and 128, about half transparent, from 160 on. The quotes keep the commas inside the
    // expressions from ending the filter.
    add(shape("VP9 WebM with alpha", "vp9-alpha.webm", "VP9 with a transparent half",
              from(pattern("320x240", "25", 1.2)
                   + ",format=yuva420p,geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':a='if(lt(X,160),255,128)'")
                  + QStringList{"-c:v", "libvpx-vp9", "-b:v", "1M", "-deadline", "realtime", "-cpu-used", "8"}));
    // FFmpeg's start time is 7 ms before 0 (Opus's encoder delay), where
    // the pictures start at 7 ms.
    add(shape("VP9 WebM with Opus", "vp9-opus.webm", "a web video downloaded with its Opus sound",
              source("320x240") + QStringList{"-f", "lavfi", "-i", "sine=d=1.2", "-c:v", "libvpx-vp9", "-b:v", "1M",
                                              "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus"},
              true));
    add(shape("AV1 MKV", "av1.mkv", "AV1",
              source("320x240") + QStringList{"-c:v", "libsvtav1", "-preset", "12"}));
    // The offset moves every timestamp half a second later without adding frames, so a seek to 0
    // lands before the first picture.
    add(shape("H.264 B-frames edit list", "h264-edit-list.mp4",
              "H.264 with B-frames whose first frame is at 0.5 s, through an edit list",
              source("640x360") + QStringList{"-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-g", "12",
                                              "-output_ts_offset", "0.5"},
              true));
    // x265 writes its own log, so it is told separately to print errors only.
    add(shape("HEVC 10-bit BT.2020", "hevc-10bit.mp4", "HEVC 10-bit 4:2:0, tagged BT.2020",
              source("640x360") + QStringList{"-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le",
                                              "-colorspace", "bt2020nc", "-color_primaries", "bt2020",
                                              "-color_trc", "bt2020-10", "-x265-params", "log-level=error"},
              true));
    add(shape("H.264 4:2:2", "h264-422.mkv", "H.264 4:2:2 from a camcorder",
              source("320x240") + QStringList{"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv422p"}));
    add(shape("H.264 4:4:4", "h264-444.mp4", "H.264 4:4:4 from a screen recorder",
              source("320x240") + QStringList{"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv444p"}))
        .comparePlacement = true;
    // The j in yuvj420p stands for full range: brightness uses 0 to 255 instead of 16 to 235, and
    // a player that misses this shows too much contrast.
    add(shape("H.264 full range", "h264-full-range.mp4", "a phone's full-range H.264 (yuvj420p)",
              source("320x240") + QStringList{"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuvj420p"}));
    add(shape("MJPEG full range", "mjpeg-full-range.mov", "a webcam's full-range motion JPEG in MOV",
              source("320x240") + QStringList{"-c:v", "mjpeg", "-pix_fmt", "yuvj422p", "-q:v", "2"}));
    // setsar leaves the pixels alone and only records their shape: by that ratio 720 x 16 / 11
    // makes the picture about 1047 square pixels wide.
    add(shape("anamorphic", "anamorphic.vob", "a wide-screen DVD: 720 x 576 with 16:11 pixels",
              from(pattern("720x576", "25", 1.2) + ",setsar=16/11")
                  + QStringList{"-c:v", "mpeg2video", "-b:v", "4M", "-f", "vob"},
              true));
    // Of 60 frames, the first second keeps every third one (0, 3, ... 27) and the second keeps
    // all, 10 + 30 = 40 in all. The hue filter comes after select, so it counts only kept frames
    // and neighbours still differ by one full step. "-vsync vfr" keeps ffmpeg from filling the
    // gaps with repeats.
    add(shape("variable frame rate", "vfr.mkv", "a phone's variable frame rate: 10 fps, then 30 fps",
              from("testsrc2=s=320x240:r=30:d=2,select='gte(t\\,1)+not(mod(n\\,3))',hue=H=1.3*n")
                  + QStringList{"-c:v", "libx264", "-preset", "veryfast", "-vsync", "vfr"},
              true));
    Shape &tiny = add(shape("2 x 2", "size-2x2.avi", "a picture of 2 x 2 pixels",
                            source("2x2") + QStringList{"-c:v", "rawvideo", "-pix_fmt", "bgr24"}, true));
    tiny.compareColours = false;
    // With yuv444p every pixel has its own colour sample, so the odd width and height need no
    // rounding to half-size colour planes.
    add(shape("7 x 5", "size-7x5.nut", "an odd size, 7 x 5",
              source("7x5") + QStringList{"-c:v", "ffv1", "-pix_fmt", "yuv444p"}))
        .compareColours = false;
    // The pattern is drawn at 64 x 64, turned in hue and only then shrunk to one pixel, so that
    // this pixel still changes with the frame.
    add(shape("1 x 1", "size-1x1.avi", "a picture of one pixel",
              from("testsrc2=s=64x64:r=25:d=1.2,hue=H=1.3*n,scale=1:1,format=bgr24")
                  + QStringList{"-c:v", "rawvideo"},
              true))
        .compareColours = false;
    // Scaled to the 200 x 200 of the reference frames, this is squeezed about 20 times across and
    // stretched 12.5 times down.
    add(shape("4096 x 16", "size-4096x16.mkv", "a very wide, very flat picture",
              source("4096x16") + QStringList{"-c:v", "ffv1"}))
        .compareColours = false;
    // The pattern with a grid of lines one pixel wide, 3 pixels apart across
    // and 4 down: scaled down 20 times without filtering, it beats into
    // bands and rings.
    Shape &large = add(shape("4096 x 4096 fine detail", "huffyuv-4096.avi",
              "a very large lossless RGB source with fine detail, 4096 x 4096 HuffYUV",
              from(pattern("4096x4096", "25", 0.24) + ",drawgrid=w=3:h=4:t=1:c=white@0.8")
                  + QStringList{"-c:v", "huffyuv", "-pix_fmt", "rgb24"}));
    // Each of the 200 columns compared covers about 20 source pixels, nearly seven cells of the
    // grid. The length of 0.24 s makes six frames; one is 48 MiB before HuffYUV packs it, so a
    // longer pattern soon costs much disk space and time.
    large.fineDetail = true;
    // The source offers 30 frames and "-frames:v" stops the output after the first. The number
    // there and the one in frames must agree.
    add(shape("one frame", "one-frame.mp4", "a video of one frame, a still saved as a video",
              source("320x240") + QStringList{"-frames:v", "1", "-c:v", "libx264", "-preset", "veryfast"}))
        .frames = 1;
    add(shape("two frames", "two-frames.avi", "a video of two frames, MPEG-4 Part 2 in AVI",
              source("320x240") + QStringList{"-frames:v", "2", "-c:v", "mpeg4", "-vtag", "xvid", "-q:v", "3"}))
        .frames = 2;
    // The three rows differ only in the angle, and only the one at 90 degrees is part of the
    // everyday run.
    for (int degrees : {90, 180, 270}) {
        Shape &rotated = add(shape(QStringLiteral("rotated %1").arg(degrees),
                                   QStringLiteral("phone-rotated-%1.mp4").arg(degrees),
                                   QStringLiteral("a phone video held at %1 degrees").arg(degrees),
                                   phoneVideo("320x240"), degrees == 90));
        // The angle goes into the copy pass, so all three hold the same upright encoded pictures
        // and only the metadata asks for a turn.
        rotated.copyWith = {"-metadata:s:v:0", QStringLiteral("rotate=%1").arg(degrees)};
        rotated.comparePlacement = true;
    }
    // No "-shortest" is given, so the file runs as long as its longer stream: 30 pictures in 1.2
    // s, then 1.2 s of sound alone.
    add(shape("audio longer", "audio-longer.mkv", "sound that goes on after the pictures end",
              source("320x240") + QStringList{"-f", "lavfi", "-i", "sine=d=2.4", "-c:v", "libx264",
                                              "-preset", "veryfast", "-c:a", "libvorbis"},
              true));
    add(shape("video longer", "video-longer.mkv", "pictures that go on after the sound ends",
              source("320x240", "25", 2.4) + QStringList{"-f", "lavfi", "-i", "sine=d=1.2", "-c:v", "libx264",
                                                         "-preset", "veryfast", "-c:a", "libvorbis"}));
    // A key frame at least every 25 frames puts later ones among the 60, from which a decoder can
    // recover after the damaged part.
    Shape &damaged = add(shape("damaged start", "damaged-start.ts",
                               "a broadcast recording whose first packets are damaged",
                               source("320x240", "25", 2.4)
                                   + QStringList{"-c:v", "libx264", "-preset", "veryfast", "-g", "25"},
                               true));
    // Bytes 4000 to 11999 are overwritten. With transport packets of 188 bytes, counted from 0,
    // that is from within packet 21 to within packet 63; the 21 packets before them stay whole.
    damaged.damageFrom = 4000;
    damaged.damageLength = 8000;
    return all;
}

// A shape with neither extra step is made directly under its own name. Otherwise the intermediate
// files get prefixed names and the shape's own name is written last.
QString make(const Shape &shape)
{
    // The length alone decides whether there is damage; an offset without a length changes
    // nothing.
    if (shape.copyWith.isEmpty() && shape.damageLength == 0)
        return TestVideos::make(shape.fileName, shape.ffmpegArguments);

    // This name is written only by the last step below, so a file found here is taken as complete
    // and the passes are skipped.
    const QFileInfo target(QDir(TestVideos::folder()).filePath(shape.fileName));
    if (target.exists())
        return target.filePath();
    // The prefix goes in front so that the extension, from which ffmpeg picks the container, stays
    // at the end.
    QString made = TestVideos::make("plain-" + shape.fileName, shape.ffmpegArguments);
    // "-c copy" moves the encoded packets over without decoding them, so the pictures stay
    // identical to the first pass.
    if (!shape.copyWith.isEmpty())
        made = TestVideos::make("copied-" + shape.fileName,
                                QStringList{"-i", made, "-c", "copy"} + shape.copyWith);
    // A shape that is only copied comes through here too: its damage range is empty, and its bytes
    // are written unchanged under the final name.
    QFile file(made);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(made));
    QByteArray bytes = file.readAll();
    // Noise from a fixed seed, so every run damages the file alike.
    QRandomGenerator noise(20261216);
    // Stops at the end of the file: one of 10000 bytes would be damaged from 4000 to 9999, and one
    // shorter than 4000 not at all.
    const qint64 end = std::min<qint64>(bytes.size(), shape.damageFrom + shape.damageLength);
    for (qint64 i = shape.damageFrom; i < end; ++i)
        bytes[i] = char(noise.bounded(256));
    return TestVideos::writeFile(shape.fileName, bytes);
}

} // namespace RealWorldCorpus
