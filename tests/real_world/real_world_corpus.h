// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Videos in the shapes that phones, cameras, DVD authoring tools, old PCs and
// editing software write, made by ffmpeg while the tests run. Each frame of
// the source pattern is turned further round the colour wheel than the one
// before, so any two neighbouring frames differ all over the picture and the
// frame shown can be told from its neighbours by its pixels alone.
namespace RealWorldCorpus {

struct Shape
{
    QString name;      // the test row
    QString fileName;  // the file made, in the test videos' folder
    QString standsFor; // what it stands for, in a user's words
    QStringList ffmpegArguments;
    // Part of the everyday run; the whole table runs with VIDOMIRA_REAL_WORLD_ALL=1.
    bool everyday = false;
    // Whether flat areas of the picture are large enough to compare colours
    // (not in pictures of a few pixels, which scaling smears).
    bool compareColours = true;
    // How many frames the file holds, when that is what it stands for (a
    // file of one or two frames); 0 for the usual five and more.
    int frames = 0;
    // Fine detail far smaller than a pixel of the 200 x 200 area: each
    // picture shown is also compared, block by block, with ffmpeg's scaling
    // by a filter that leaves no moiré.
    bool fineDetail = false;
    // Whether the picture must lie exactly where ffmpeg's does, not a pixel
    // off any way, its colour detail too (pictures the engine turns upright
    // itself, and those with a colour sample for every pixel).
    bool comparePlacement = false;
    // Bytes to overwrite with noise after making the file, from this offset
    // (0: none): a file whose start is damaged.
    qint64 damageFrom = 0;
    qint64 damageLength = 0;
    // Options for a second pass that copies the streams as they are into a
    // new file with these options (none: no second pass): metadata that only
    // a copy writes, such as a phone's rotation.
    QStringList copyWith;
    // A fault the program still shows with this shape, in words: the row's
    // check is expected to fail, and fails as soon as the fault is mended,
    // so that the words are taken away then.
    QString knownFault;
    // The same for the frame numbers the captures' labels name, where only
    // they are wrong: the pictures are still checked.
    QString knownLabelFault;
};

// The whole table.
QList<Shape> shapes();

// Makes the file of a shape (once per test process) and returns its path.
QString make(const Shape &shape);

// The source pattern: ffmpeg's test picture at the given size, rate and
// length, each frame turned round the colour wheel.
QString pattern(const QString &size, const QString &rate, double seconds);

} // namespace RealWorldCorpus
