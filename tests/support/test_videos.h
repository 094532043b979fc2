// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

// Media files made with ffmpeg while the tests run, in one temporary folder
// per test process. Each is made once and reused.
namespace TestVideos {

// Frames in the colour video, and its frame rate (high, so stepping, which
// plays one frame's duration per step, is quick).
inline constexpr int ColourFrames = 40;
inline constexpr int ColourFps = 50;

// A 320 x 240 MPEG-4 AVI whose every frame is one solid colour computed from
// its number (see colourOfFrame), with a key frame every 10 frames. It lasts
// 0.8 s: for playing to its end.
QString colourVideo();
// The same colours, repeating every ColourCycle frames, for LongVideoSeconds:
// for what happens while a video plays, with its end never near.
inline constexpr int ColourCycle = 64;
inline constexpr int LongVideoSeconds = 30;
QString longColourVideo();
// A 320 x 240 AVI split into four coloured quarters: red top-left, green
// top-right, blue bottom-left, white bottom-right.
QString quartersVideo();
// Videos whose every frame shows its own number in its pixels: a 4 x 4 grid
// of black and white blocks, bit k of the number in block (k % 4, k / 4),
// white for 1, filling the picture. The first plays NumberedFps frames a
// second for NumberedFrames frames (two minutes); in the second, of
// NumberedVfrFrames frames, they last 1/60 and 2/60 of a second in turn.
inline constexpr int NumberedFps = 100;
inline constexpr int NumberedFrames = 12000;
inline constexpr int NumberedVfrFrames = 1200;
QString numberedVideo();
QString numberedVariableRateVideo();
// The variable-rate one over and over (its numbers start again each time)
// for hours: a file whose frame times take a while to read.
QString longNumberedVariableRateVideo();
// When frame n of the variable-rate one starts, in seconds.
double numberedVfrTimeOf(int frame);
// The number a 200 x 200 picture of them shows; -1 when a block is neither
// black nor white.
int numberShown(const QImage &picture);

// 176 x 144 at 25 frames a second for 2 s (PatternFrames frames), full
// range BT.601, a new picture every frame, a key frame every 12 and
// B-frames: for exporting exact frames at their own size.
inline constexpr int PatternFrames = 50;
QString patternClip();
// What ffmpeg decodes as the given frames of patternClip() (its `select`
// numbering), converted by its accurate converter with the clip's matrix
// and range, packed RGB, one entry a frame in order.
QList<QByteArray> ffmpegPatternFrames(const QList<int> &frames);
// A 320 x 240 H.264 MP4 of SceneFrames frames, 25 a second, groups of 12
// with B-frames, of scenes joined with hard cuts: the test pattern, colour
// bars, solid red, solid blue, a moving pattern that fades out to black over
// its last 30 frames, and colour bars fading in from black over 30 frames.
// The cuts (the first frames of the scenes after the first) are at
// SceneCutFrames: the fades are no cuts.
inline constexpr int SceneFrames = 200;
inline constexpr int SceneCutFrames[] = {40, 70, 90, 110};
QString sceneVideo();

// A WAV file: sound, no pictures.
QString soundOnly();

// Any file made by ffmpeg from the given arguments (inputs and options; the
// output path is appended).
QString make(const QString &fileName, const QStringList &ffmpegArguments);
// A file with the given bytes.
QString writeFile(const QString &fileName, const QByteArray &bytes);
// The folder they live in.
QString folder();

QColor colourOfFrame(int frame);
// The frame a pixel of the colour video shows (of the long one: its number
// modulo ColourCycle), or -1 when its colour is no frame's colour.
int frameOfColour(QColor colour);
// The frame shown in the middle of a picture of the colour video.
int frameShown(const QImage &picture);

} // namespace TestVideos
