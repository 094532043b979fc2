// SPDX-License-Identifier: GPL-2.0-or-later
// The bitmap writer: the exact bytes of the file it writes, and how it
// replaces, follows links and fails without losing the old file.

#include "program/desktop/bmp_writer.h"
#include "program/desktop/platform_error.h"
#include "tests/support/privileges.h"
#include "tests/unwritable_place.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Joins four bytes with the lowest first: 36 00 00 00 (hex) gives 54. The casts through quint8
// matter because char can be signed, and a byte above 127 would otherwise spread its sign bits
// over the higher bytes. The caller must make sure that at + 3 lies inside the array.
quint32 u32(const QByteArray &bytes, int at)
{
    return quint32(quint8(bytes[at])) | quint32(quint8(bytes[at + 1])) << 8
        | quint32(quint8(bytes[at + 2])) << 16 | quint32(quint8(bytes[at + 3])) << 24;
}

quint16 u16(const QByteArray &bytes, int at)
{
    // The two bytes are widened to int by the shift and the or, so the result is cast back to 16
    // bits.
    return quint16(quint8(bytes[at]) | quint8(bytes[at + 1]) << 8);
}

// A picture whose every pixel differs from its neighbours in all three
// colours, so a swapped channel, a flipped row or a shifted column shows.
QImage patternPicture(int width, int height, QImage::Format format)
{
    QImage rgb(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rgb.setPixel(x, y, qRgb((x * 37 + y * 11) & 255, (x * 5 + y * 101 + 60) & 255,
                                    (x ^ (y * 3)) * 13 & 255));
    // Filled by hand instead of converted, so the palette and the index of every pixel are known
    // and no colour is approximated.
    if (format == QImage::Format_Indexed8) {
        // Every pixel its own palette entry where the picture is small enough.
        QImage indexed(width, height, QImage::Format_Indexed8);
        QList<QRgb> table;
        for (int i = 0; i < 256; ++i)
            table.append(qRgb(i, 255 - i, (i * 7) & 255));
        indexed.setColorTable(table);
        // In the 7x3 picture, pixel (2,1) gets index 2 + 1 * 7 = 9 and so the colour qRgb(9, 246,
        // 63). Past 256 pixels the indexes start again at 0.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                indexed.setPixel(x, y, uint((x + y * width) % 256));
        return indexed;
    }
    // A 16-bit format drops low colour bits here, so callers compare with the returned picture and
    // not with the formula above.
    return rgb.convertToFormat(format);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, which then differs from the encoded bitmap it
    // is compared with.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden and system entries are listed too, so that a leftover temporary file or a dangling link
// shows up. Sorting by name lets two listings be compared directly.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Keeps the permission, set-id and sticky bits and drops the file type. A failed stat gives 0, and
// a symbolic link is followed to its target.
mode_t modeOf(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// The message of saving a frame to path, or an empty one when the save
// succeeds. When the test runs as root, the save is made by a child process
// that has become the ordinary user first, so that permission bits count.
QString saveFrame(const QString &path, bool byOrdinaryUser)
{
    // Turns the exception into text, because the save may run in a child process and an exception
    // cannot cross back to the parent.
    const auto save = [&path]() -> QString {
        try {
            writeBmpFile(patternPicture(200, 200, QImage::Format_RGB32), path);
            return QString();
        } catch (const PlatformError &error) {
            return error.message();
        }
    };
    // A process that is not root is already held to permission bits, so it saves directly, without
    // a child.
    if (!byOrdinaryUser || ::geteuid() != 0)
        return save();

    int channel[2];
    if (::pipe(channel) != 0)
        return QStringLiteral("<no pipe>");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const uid_t user = UnwritablePlace::OrdinaryUser;
        // The groups go first and the user id last: once setuid has given up root, the process may
        // no longer change its groups. Extra groups left in place could still grant access that
        // the test expects to be refused.
        const QByteArray message = ::setgroups(0, nullptr) == 0 && ::setgid(user) == 0 && ::setuid(user) == 0
            ? save().toUtf8()
            : QByteArray("<cannot become the ordinary user>");
        // A successful save has an empty message, so zero bytes written also count as sent. The
        // child leaves through _exit, so it never returns into the test and does not run exit
        // handlers or flush buffers inherited from the parent.
        const bool sent = ::write(channel[1], message.constData(), size_t(message.size())) == message.size();
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    QByteArray message;
    char buffer[512];
    ssize_t got;
    // The loop ends when no write end is left open, which is why the parent closes its own copy
    // first. Reading to the end before waiting also means the child cannot be stuck on a full
    // pipe.
    while ((got = ::read(channel[0], buffer, sizeof buffer)) > 0)
        message.append(buffer, got);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Covers a failed fork as well as a child that crashed or could not send its message. The text
    // must not be empty, since an empty result means the save succeeded.
    if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("<the ordinary user's save did not finish>");
    return QString::fromUtf8(message);
}

} // namespace

// Tests that write files each make their own temporary folder and so share none. The umask and the
// current folder belong to the whole process, so the tests that change them set them back before
// comparing results.
class TestBmpWriter : public QObject
{
    Q_OBJECT

private slots:
    void encodesAStandardBitmap_data();
    void encodesAStandardBitmap();
    void refusesAnEmptyPicture();

    void writesAndReplaces();
    void newFileFollowsTheUmask_data();
    void newFileFollowsTheUmask();
    void replacementKeepsModeAndOwner();
    void writesThroughSymbolicLinks_data();
    void writesThroughSymbolicLinks();
    void relativePathIsNamedInFull();

    void failsWithoutLosingTheOldFile_data();
    void failsWithoutLosingTheOldFile();
};

void TestBmpWriter::encodesAStandardBitmap_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QImage::Format>("format");

    // Widths with every amount of row padding: 3 bytes a pixel padded to 4.
    QTest::newRow("1x1 padded by 1") << 1 << 1 << QImage::Format_RGB32;
    QTest::newRow("2x5 padded by 2") << 2 << 5 << QImage::Format_RGB32;
    QTest::newRow("3x2 padded by 3") << 3 << 2 << QImage::Format_RGB32;
    QTest::newRow("4x3 no padding") << 4 << 3 << QImage::Format_RGB32;
    QTest::newRow("200x200 frame") << 200 << 200 << QImage::Format_RGB32;
    // From here on the source format varies while the file must stay at 24 bits a pixel. The
    // widths 5, 6, 7 and 9 need 1, 2, 3 and 1 bytes of padding.
    QTest::newRow("opaque ARGB32") << 5 << 4 << QImage::Format_ARGB32;
    QTest::newRow("premultiplied ARGB32") << 6 << 3 << QImage::Format_ARGB32_Premultiplied;
    QTest::newRow("indexed 8-bit still 24-bit") << 7 << 3 << QImage::Format_Indexed8;
    QTest::newRow("16-bit screen picture") << 9 << 2 << QImage::Format_RGB16;
}

void TestBmpWriter::encodesAStandardBitmap()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QImage::Format, format);

    const QImage picture = patternPicture(width, height, format);
    const QByteArray bmp = encodeBmp(picture);

    // Rounds a row up to a multiple of 4 by integer division: width 5 has 15 bytes, (15 + 3) / 4
    // is 4, and 4 * 4 gives 16.
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    // File header.
    QCOMPARE(bmp.left(2), QByteArray("BM"));
    QCOMPARE(u32(bmp, 2), quint32(bmp.size()));
    QCOMPARE(u32(bmp, 6), 0u); // reserved
    QCOMPARE(u32(bmp, 10), 54u); // pixels right after the two headers: no colour table
    // Information header.
    QCOMPARE(u32(bmp, 14), 40u);
    QCOMPARE(qint32(u32(bmp, 18)), width);
    QCOMPARE(qint32(u32(bmp, 22)), height); // positive: bottom row first
    QCOMPARE(u16(bmp, 26), quint16(1)); // planes
    QCOMPARE(u16(bmp, 28), quint16(24)); // bits per pixel
    QCOMPARE(u32(bmp, 30), 0u); // uncompressed
    // An uncompressed bitmap may leave its image size at 0, so either form is accepted.
    QVERIFY(u32(bmp, 34) == 0 || u32(bmp, 34) == quint32(rowBytes * height));
    QCOMPARE(u32(bmp, 46), 0u); // colours used: none, no table
    QCOMPARE(bmp.size(), 54 + rowBytes * height);

    // Pixels: bottom row first, blue green red, zero padding.
    for (int y = 0; y < height; ++y) {
        // Finds where picture row y lies in the file. For the 3x2 picture, with 12 bytes a row,
        // the top row starts at 54 + 1 * 12 = 66 and the bottom row at 54.
        const int row = 54 + (height - 1 - y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            const QRgb want = picture.pixel(x, y);
            // qRgb sets alpha to 255 and the pattern's pixels are opaque, so the two values can be
            // compared whole.
            const QRgb got = qRgb(quint8(bmp[row + x * 3 + 2]), quint8(bmp[row + x * 3 + 1]),
                                  quint8(bmp[row + x * 3]));
            if (got != want)
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3, expected %4")
                                     .arg(x).arg(y).arg(got, 6, 16).arg(want & 0xffffff, 6, 16)));
        }
        // At width 2 this checks bytes 6 and 7 of the row; at width 4 there is no padding and the
        // loop does not run.
        for (int pad = width * 3; pad < rowBytes; ++pad)
            QCOMPARE(bmp[row + pad], '\0');
    }

    // And any reader of bitmaps sees the same picture.
    const QImage back = QImage::fromData(bmp, "BMP");
    QCOMPARE(back.size(), picture.size());
    // The reader may choose another pixel format than the source had, so both sides are brought to
    // RGB32 first.
    QCOMPARE(back.convertToFormat(QImage::Format_RGB32), picture.convertToFormat(QImage::Format_RGB32));
}

void TestBmpWriter::refusesAnEmptyPicture()
{
    QTemporaryDir dir;
    QVERIFY_THROWS_EXCEPTION(PlatformError, writeBmpFile(QImage(), dir.filePath("empty.bmp")));
    // The refusal must come without leaving an empty or temporary file behind.
    QCOMPARE(entriesOf(dir.path()), QStringList());
}

void TestBmpWriter::writesAndReplaces()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("frame.txt"); // bitmap whatever the extension
    const QImage first = patternPicture(200, 200, QImage::Format_RGB32);
    writeBmpFile(first, path);
    QCOMPARE(readFile(path), encodeBmp(first));

    // The same size as the first picture, so both files are 54 + 600 * 200 = 120054 bytes long and
    // only their contents tell them apart.
    QImage second(200, 200, QImage::Format_RGB32);
    second.fill(qRgb(1, 2, 3));
    writeBmpFile(second, path);
    QCOMPARE(readFile(path), encodeBmp(second));
    QCOMPARE(entriesOf(dir.path()), QStringList{"frame.txt"});
}

// The expected mode is 0666 with the umask's bits taken away: 022 leaves 0644 and 077 leaves 0600.
void TestBmpWriter::newFileFollowsTheUmask_data()
{
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("mode");
    QTest::newRow("022") << 022 << 0644;
    QTest::newRow("077") << 077 << 0600;
    QTest::newRow("002") << 002 << 0664;
}

void TestBmpWriter::newFileFollowsTheUmask()
{
    QFETCH(int, umask);
    QFETCH(int, mode);
    QTemporaryDir dir;
    // The old mask is put back before the comparison, because a failing QCOMPARE leaves the method
    // at once and later tests would inherit the changed mask.
    const mode_t old = ::umask(mode_t(umask));
    const QString path = dir.filePath("new.bmp");
    writeBmpFile(patternPicture(2, 2, QImage::Format_RGB32), path);
    ::umask(old);
    QCOMPARE(int(modeOf(path)), mode);
}

void TestBmpWriter::replacementKeepsModeAndOwner()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kept.bmp");
    writeBmpFile(patternPicture(2, 2, QImage::Format_RGB32), path);
    // Unlike the 0644 that a umask of 022 gives a new file, 0640 shows whether the mode was
    // carried over.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
    const bool root = ::geteuid() == 0;
    // Giving a file to another user takes root's rights, so ownership is checked only in a run as
    // root.
    if (root)
        QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);

    writeBmpFile(patternPicture(3, 3, QImage::Format_RGB32), path);
    QCOMPARE(readFile(path), encodeBmp(patternPicture(3, 3, QImage::Format_RGB32)));
    QCOMPARE(int(modeOf(path)), 0640);
    if (root) {
        struct stat status;
        QVERIFY(::stat(QFile::encodeName(path).constData(), &status) == 0);
        QCOMPARE(status.st_uid, uid_t(65534));
        QCOMPARE(status.st_gid, gid_t(65534));
    }
}

void TestBmpWriter::writesThroughSymbolicLinks_data()
{
    QTest::addColumn<QString>("linkText"); // what the link in "links/" says
    QTest::addColumn<QString>("targetInStore"); // the file it reaches in "store/", or empty
    QTest::addColumn<bool>("targetExists");

    QTest::newRow("relative link to a file") << "../store/real.bmp" << "real.bmp" << true;
    // The temporary folder's name is not known until the test runs, so "@" holds its place in the
    // link text.
    QTest::newRow("absolute link to a file") << "@/store/real.bmp" << "real.bmp" << true;
    QTest::newRow("link to a link to a file") << "chain" << "real.bmp" << true;
    QTest::newRow("dangling link: the file is made") << "../store/later.bmp" << "later.bmp" << false;
}

void TestBmpWriter::writesThroughSymbolicLinks()
{
    QFETCH(QString, linkText);
    QFETCH(QString, targetInStore);
    QFETCH(bool, targetExists);

    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("links") && QDir(dir.path()).mkpath("store"));
    const QString store = dir.filePath("store");
    const QString links = dir.filePath("links");
    if (targetExists) {
        // The file is closed at the end of this block, so its old contents are on disk before the
        // save.
        QFile old(store + "/real.bmp");
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    if (linkText == "chain") {
        // "chain" is a marker, not a path: picture.bmp points to middle.bmp, which points to the
        // real file. Relative link texts are resolved from the folder the link is in.
        QVERIFY(QFile::link("../store/real.bmp", links + "/middle.bmp"));
        linkText = "middle.bmp";
    }
    linkText.replace('@', dir.path());
    const QString link = links + "/picture.bmp";
    // symlink does not need its target to exist, which the dangling row relies on.
    QVERIFY(::symlink(QFile::encodeName(linkText).constData(), QFile::encodeName(link).constData()) == 0);
    const QStringList linksBefore = entriesOf(links);
    const QString linkTextBefore = QFile::symLinkTarget(link);

    const QImage picture = patternPicture(4, 4, QImage::Format_RGB32);
    writeBmpFile(picture, link);

    QCOMPARE(readFile(store + '/' + targetInStore), encodeBmp(picture));
    // Renaming a new file over the link would turn it into a regular file and leave the target as
    // it was. The link must therefore still be a link, with the same text, and reach the written
    // file.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFile::symLinkTarget(link), linkTextBefore);
    QCOMPARE(QFileInfo(link).canonicalFilePath(), QFileInfo(store + '/' + targetInStore).canonicalFilePath());
    QCOMPARE(entriesOf(links), linksBefore);
    QCOMPARE(entriesOf(store), QStringList{targetInStore});
}

void TestBmpWriter::relativePathIsNamedInFull()
{
    QTemporaryDir dir;
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const QImage picture = patternPicture(2, 2, QImage::Format_RGB32);
    writeBmpFile(picture, "here.bmp");
    QString message;
    try {
        writeBmpFile(picture, "missing/there.bmp");
    } catch (const PlatformError &error) {
        message = error.message();
    }
    // Comes before the comparisons, so that a failure among them cannot leave the process inside a
    // folder that is about to be removed.
    QDir::setCurrent(before);
    QCOMPARE(readFile(dir.filePath("here.bmp")), encodeBmp(picture));
    // The path was given relative to the current folder, but the message must name it absolutely.
    QCOMPARE(message, "Cannot create file " + QDir(dir.path()).absoluteFilePath("missing/there.bmp"));
}

void TestBmpWriter::failsWithoutLosingTheOldFile_data()
{
    QTest::addColumn<Unwritable>("kind");
    QTest::addColumn<bool>("byOrdinaryUser");
    const auto row = [](const char *name, Unwritable kind, bool byOrdinaryUser) {
        if (rowInThisRun(kind, byOrdinaryUser))
            QTest::newRow(name) << kind << byOrdinaryUser;
    };
    row("folder gone", Unwritable::FolderGone, false);
    row("path is a folder", Unwritable::PathIsFolder, false);
    row("parent is a file", Unwritable::ParentIsFile, false);
    row("read-only file", Unwritable::ReadOnlyFile, false);
    row("read-only folder", Unwritable::ReadOnlyFolder, false);
    row("no rights", Unwritable::NoRights, false);
    row("read-only file system", Unwritable::ReadOnlyFileSystem, false);
    row("full disk", Unwritable::FullDisk, false);
    // Permission bits, which root would pass: a file the user protected must
    // not be replaced by renaming over it.
    row("user: read-only file", Unwritable::ReadOnlyFile, true);
    row("user: read-only folder", Unwritable::ReadOnlyFolder, true);
    row("user: no rights", Unwritable::NoRights, true);
}

// Makes a place that cannot be written, tries to save there, then expects the exact error message
// and an unchanged snapshot. The save runs in a user namespace, as the ordinary user, or in this
// process, depending on the row and on who runs the test.
void TestBmpWriter::failsWithoutLosingTheOldFile()
{
    QFETCH(Unwritable, kind);
    QFETCH(bool, byOrdinaryUser);
    QTemporaryDir dir;
    // An ordinary user mounts the small file systems as root of a user
    // namespace, in a child process that makes the place and saves there.
    const bool mounts = kind == Unwritable::ReadOnlyFileSystem || kind == Unwritable::FullDisk;
    if (mounts && ::geteuid() != 0) {
        // The outcome comes back as text: empty means passed, a leading "<" means the place could
        // not be made and the row is skipped, and anything else describes the failure.
        const QString outcome = runAsNamespaceRoot([&] {
            UnwritablePlace place(kind, dir.path());
            if (!place.skipReason().isEmpty() || !place.setupError().isEmpty())
                return "<" + place.skipReason() + place.setupError() + ">";
            const QString message = saveFrame(place.target(), false);
            place.release();
            if (message != place.expectedMessage())
                return QStringLiteral("the message was \"%1\", not \"%2\"").arg(message, place.expectedMessage());
            return place.snapshot() == place.before() ? QString() : QStringLiteral("the folder changed");
        });
        if (outcome.startsWith(u'<'))
            QSKIP(qPrintable(outcome));
        QVERIFY2(outcome.isEmpty(), qPrintable(outcome));
        return;
    }
    // Root has every right: for "no rights" the folder is the ordinary
    // user's, and root saves held to its permission bits.
    const bool heldToBits = kind == Unwritable::NoRights && !byOrdinaryUser && ::geteuid() == 0;
    UnwritablePlace place(kind, dir.path(), byOrdinaryUser || heldToBits);
    if (!place.skipReason().isEmpty())
        QSKIP(qPrintable(place.skipReason()));
    QVERIFY2(place.setupError().isEmpty(), qPrintable(place.setupError()));

    // An optional, so that the limit on root's rights starts just before the save and ends right
    // after it, ahead of the release and the snapshot.
    std::optional<WithoutPermissionOverride> bits;
    if (heldToBits) {
        bits.emplace();
        QVERIFY(bits->active());
    }
    const QString message = saveFrame(place.target(), byOrdinaryUser);
    bits.reset();
    place.release();
    QCOMPARE(message, place.expectedMessage());
    // Checked after the message: a save that fails with the right words must still have left the
    // place as it was.
    QCOMPARE(place.snapshot(), place.before());
}

// Runs without a GUI application, which is enough because the test uses QImage and files but no
// windows.
QTEST_GUILESS_MAIN(TestBmpWriter)
#include "test_bmp_writer.moc"
