// SPDX-License-Identifier: GPL-2.0-or-later
// The about window: its layout, the About / "I know" round trip, the about
// picture and its decoder, the credits, the sound, and a video that goes on
// playing behind it.

#include "program/about_window/about_window.h"
#include "program/desktop/application_title.h"
#include "program/desktop/jpeg_decoder.h"
#include "program/media/media_device.h"
#include "program/widgets/picture_box.h"
#include "program/desktop/platform_error.h"
#include "program/desktop/sound_player.h"
#include "tests/support/driving_kit.h"
#include "tests/support/program_fixture.h"
#include "tests/support/test_videos.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString FixedSoundPath = QStringLiteral("c:\\windows\\media\\office97\\ricochet.wav");

QByteArray resource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

int distinctColours(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

bool near(QRgb a, QRgb b, int tolerance = 24)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
        && qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

// libcanberra is made to play through ALSA, configured either with a device
// that takes any sound at once (ALSA's null device) or with no device at all,
// so the tests neither make noise nor depend on the machine's sound set-up.
// Listened also writes every sample played into a named pipe, where the test
// counts them.
enum class Sound { Device, NoDevice, Listened };

// Reads everything written into a named pipe, on a thread of its own, and
// counts the bytes; the pipe holds as little as the system lets it, so a
// writer is at most that far ahead of the count.
class PipeListener
{
public:
    explicit PipeListener(const QString &path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd >= 0)
            m_capacity = ::fcntl(m_fd, F_SETPIPE_SZ, 4096);
        m_thread = std::thread([this] { listen(); });
    }
    ~PipeListener()
    {
        m_stop = true;
        m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0 && m_capacity > 0; }
    // How many bytes the writer may be ahead of the count at most: what the
    // pipe holds, and one read taken but not yet counted.
    int uncounted() const { return m_capacity + ReadBytes; }
    qint64 bytes() const { return m_bytes; }

private:
    void listen()
    {
        char buffer[ReadBytes];
        while (!m_stop && m_fd >= 0) {
            pollfd wait{m_fd, POLLIN, 0};
            if (::poll(&wait, 1, 20) <= 0)
                continue;
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got > 0)
                m_bytes += got;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5)); // no writer now
        }
    }

    static constexpr int ReadBytes = 4096;
    int m_fd = -1;
    int m_capacity = -1;
    std::atomic<qint64> m_bytes{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Notes how many bytes a listener had counted when a widget was hidden.
class HideWatcher : public QObject
{
public:
    HideWatcher(QWidget *widget, const PipeListener &listener) : m_listener(listener)
    {
        widget->installEventFilter(this);
    }
    qint64 bytesAtHide = -1;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Hide && bytesAtHide < 0)
            bytesAtHide = m_listener.bytes();
        return false;
    }

private:
    const PipeListener &m_listener;
};

} // namespace

Q_DECLARE_METATYPE(Sound)
Q_DECLARE_METATYPE(SoundPlayed)

class TestAboutWindow : public QObject
{
    Q_OBJECT

private:
    void useSound(Sound sound)
    {
        const char *config = sound == Sound::Device ? "null.conf"
                             : sound == Sound::Listened ? "listened.conf" : "none.conf";
        qputenv("CANBERRA_DRIVER", "alsa");
        qputenv("ALSA_CONFIG_PATH", QFile::encodeName(m_config.filePath(config)));
    }

    void clickAbout()
    {
        QTest::mouseClick(Form1->Button1(), Qt::LeftButton);
    }
    void clickIKnow()
    {
        QTest::mouseClick(Form2->Button1(), Qt::LeftButton);
    }

    QTemporaryDir m_config;

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        QFile null(m_config.filePath("null.conf"));
        QVERIFY(null.open(QIODevice::WriteOnly));
        null.write("pcm.!default { type null }\n");
        null.close();
        QFile none(m_config.filePath("none.conf"));
        QVERIFY(none.open(QIODevice::WriteOnly));
        none.write("pcm.!nothing { type null }\n");
        none.close();
        QVERIFY(::mkfifo(QFile::encodeName(m_config.filePath("played.pipe")).constData(), 0600) == 0);
        QFile listened(m_config.filePath("listened.conf"));
        QVERIFY(listened.open(QIODevice::WriteOnly));
        listened.write("pcm.!default { type file slave.pcm { type null } file \""
                       + QFile::encodeName(m_config.filePath("played.pipe")) + "\" format \"raw\" }\n");
        listened.close();
        useSound(Sound::Device);
    }

    void init()
    {
        Program::start();
        QVERIFY(Form2);
    }

    void cleanup()
    {
        Program::stop();
    }

    void layout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry"); // an empty size: sized to its text
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tabOrder");   // -1: takes no focus by Tab

        QTest::newRow("window") << "Form2" << QRect(207, 118, 314, 227) << "About" << -1;
        QTest::newRow("picture") << "Image1" << QRect(8, 8, 105, 129) << "" << -1;
        QTest::newRow("label") << "Label1" << QRect(8, 176, 0, 0) << "Vidomira v1.0" << -1;
        QTest::newRow("memo") << "memo" << QRect(120, 8, 185, 129) << "" << 0;
        QTest::newRow("button") << "Button1" << QRect(120, 176, 75, 25) << "I know" << 1;
    }

    void layout()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(int, tabOrder);

        QWidget *widget = name == "Form2" ? Form2 : Form2->findChild<QWidget *>(name);
        QVERIFY2(widget, qPrintable(name));
        QCOMPARE(widget->objectName(), name);

        QCOMPARE(widget->pos(), geometry.topLeft());
        if (geometry.isEmpty()) {
            QVERIFY(!widget->sizeHint().isEmpty());
            QCOMPARE(widget->size(), widget->sizeHint());
        } else {
            QCOMPARE(widget->size(), geometry.size());
        }

        if (widget == Form2)
            QCOMPARE(widget->windowTitle(), text);
        else if (auto *label = qobject_cast<QLabel *>(widget))
            QCOMPARE(label->text(), text);
        else if (auto *button = qobject_cast<QPushButton *>(widget))
            QCOMPARE(button->text(), text);

        // The window's Tab stops, in the order Tab visits them.
        QList<QWidget *> stops;
        for (QWidget *w = Form2->nextInFocusChain(); w != Form2; w = w->nextInFocusChain()) {
            if (w->isVisibleTo(Form2) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
                stops << w;
        }
        QCOMPARE(stops.indexOf(widget), tabOrder);
    }

    void windowSettings()
    {
        // A fixed dialog border with a title and no buttons in it.
        const Qt::WindowFlags flags = Form2->windowFlags();
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
        QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowTitleHint));
        QVERIFY(!flags.testFlag(Qt::WindowSystemMenuHint));
        QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(Form2->minimumSize(), QSize(314, 227));
        QCOMPARE(Form2->maximumSize(), QSize(314, 227));
        QVERIFY(!Form2->testAttribute(Qt::WA_QuitOnClose));

        QVERIFY(Form2->Image1()->stretch());

        QPlainTextEdit *memo = Form2->memo();
        QVERIFY(memo->isReadOnly());
        QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(memo->palette().color(QPalette::Active, QPalette::Base), QColor(192, 192, 192));
        QCOMPARE(memo->palette().color(QPalette::Inactive, QPalette::Base), QColor(192, 192, 192));
        QCOMPARE(memo->viewport()->cursor().shape(), Qt::WhatsThisCursor);
        QCOMPARE(memo->frameShadow(), QFrame::Sunken);
        QVERIFY(memo->frameShape() != QFrame::NoFrame);

        // The user can scroll the credits but not change them.
        const QString before = memo->toPlainText();
        memo->setFocus();
        QTest::keyClicks(memo, "xyz");
        QTest::keyClick(memo, Qt::Key_Delete);
        QTest::keyClick(memo, Qt::Key_Backspace);
        QCOMPARE(memo->toPlainText(), before);
    }

    void roundTrip_data()
    {
        QTest::addColumn<Sound>("sound");
        QTest::newRow("with a sound device") << Sound::Device;
        QTest::newRow("with no sound device") << Sound::NoDevice;
    }

    void roundTrip()
    {
        QFETCH(Sound, sound);
        useSound(sound);
        auto restore = qScopeGuard([this] { useSound(Sound::Device); });

        TForm2 *const about = Form2;
        QVERIFY(Form1->isVisible());
        QVERIFY(!about->isVisible());
        const QPoint mainPosition = Form1->pos();

        clickAbout();
        QVERIFY(!Form1->isVisible());
        QVERIFY(about->isVisible());
        QVERIFY(!about->isModal());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(about));

        // Scrolled down a little before leaving ...
        QScrollBar *scroll = about->memo()->verticalScrollBar();
        QVERIFY(scroll->maximum() > 2);
        scroll->setValue(2);

        clickIKnow();
        QVERIFY(!about->isVisible());
        QVERIFY(Form1->isVisible());
        QCOMPARE(Form1->pos(), mainPosition);

        // ... and found as it was: the same window, not a new one.
        clickAbout();
        QCOMPARE(Form2, about);
        QVERIFY(about->isVisible());
        QVERIFY(!Form1->isVisible());
        QCOMPARE(about->memo()->verticalScrollBar()->value(), 2);

        clickIKnow();
        QVERIFY(!about->isVisible());
        QVERIFY(Form1->isVisible());
        QCOMPARE(Form1->pos(), mainPosition);
    }

    void focusAtFirstShowing()
    {
        clickAbout();
        QVERIFY(QTest::qWaitForWindowActive(Form2));
        QTRY_COMPARE(QApplication::focusWidget(), Form2->memo());

        // Tab goes memo, button, memo.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Form2->Button1());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Form2->memo());

        // The keyboard works the button too.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(Form2->Button1(), Qt::Key_Space);
        QVERIFY(!Form2->isVisible());
        QVERIFY(Form1->isVisible());
    }

    void closeRequest()
    {
        // A close request that reaches the shown about window (the window
        // manager's keyboard close, say) acts as "I know": the window is
        // hidden, not destroyed, and the main window is back.
        clickAbout();
        QVERIFY(QTest::qWaitForWindowExposed(Form2));
        QVERIFY(!Form2->close());
        QVERIFY(!Form2->isVisible());
        QVERIFY(Form1->isVisible());

        // Closing the hidden about window, as the program's end does with
        // every window, goes through quietly and brings nothing up.
        QVERIFY(Form2->close());
        QVERIFY(!Form2->isVisible());
        QVERIFY(Form1->isVisible());

        clickAbout();
        QVERIFY(Form2->isVisible());
        QVERIFY(!Form1->isVisible());
    }

    void credits()
    {
        const QString text = QString::fromUtf8(resource(":/credits.txt"));
        QVERIFY(text.endsWith('\n'));
        const QStringList lines = text.chopped(1).split('\n');
        QCOMPARE(lines.size(), 31);
        for (const QString &line : lines)
            QVERIFY2(line.size() <= 42, qPrintable(line));
        QCOMPARE(lines.count(QString()), 4);
        QVERIFY(!lines.first().isEmpty());
        QVERIFY(!lines.last().isEmpty());
        QVERIFY(lines.last().contains("Thank"));

        // Five entries of thanks, one after the other, right before the
        // blank line that leads to the closing line.
        QList<int> entries;
        for (int i = 0; i < lines.size(); ++i) {
            if (lines[i].startsWith("> "))
                entries << i;
        }
        QCOMPARE(entries, (QList<int>{24, 25, 26, 27, 28}));
        QVERIFY(lines[29].isEmpty());

        // Who made it and what for, and the licence it is under.
        const QString prose = QString(text).replace('\n', ' ');
        QVERIFY(prose.contains("Vidomira developers"));
        QVERIFY(prose.contains("educational purposes"));
        QVERIFY(prose.contains("GNU General Public License, version 2 or"));
        QVERIFY(!text.contains("freeware", Qt::CaseInsensitive));

        // The memo shows exactly those lines.
        QPlainTextEdit *memo = Form2->memo();
        QCOMPARE(memo->document()->blockCount(), 31);
        QCOMPARE(memo->toPlainText(), text.chopped(1));
    }

    void picture()
    {
        const QByteArray data = resource(":/about.jpg");
        // A baseline JFIF JPEG of about 8.5 KB.
        QVERIFY(data.startsWith("\xff\xd8\xff\xe0"));
        QCOMPARE(data.mid(6, 5), QByteArray("JFIF\0", 5));
        QVERIFY(data.contains("\xff\xc0")); // baseline frame header
        QVERIFY(!data.contains("\xff\xc2"));
        QVERIFY(data.size() > 7500 && data.size() < 9500);

        const QImage decoded = decodeJpeg(data);
        QCOMPARE(decoded.size(), QSize(200, 200));
        QVERIFY(distinctColours(decoded) > 100);

        // The window shows it stretched over the whole box.
        const QImage shown = Form2->Image1()->picture();
        QCOMPARE(shown, decoded);
        const QImage box = Form2->Image1()->grab().toImage();
        QCOMPARE(box.size(), QSize(105, 129));
        QVERIFY(near(box.pixel(1, 1), decoded.pixel(1, 1)));
        QVERIFY(near(box.pixel(103, 127), decoded.pixel(198, 198)));
        QVERIFY(distinctColours(box) > 100);
    }

    void badPicture_data()
    {
        const QByteArray good = resource(":/about.jpg");
        QByteArray markerInside = good;
        markerInside[good.size() / 2] = char(0xff);
        markerInside[good.size() / 2 + 1] = char(0xd9);

        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("reason");
        QTest::newRow("cut in half") << good.left(good.size() / 2) << "Premature end of JPEG file";
        QTest::newRow("only the headers") << good.left(600) << "Premature end of JPEG file";
        QTest::newRow("end marker inside the data") << markerInside << "Corrupt JPEG data";
        QTest::newRow("a PNG picture") << resource(":/vidomira.png") << "Not a JPEG file";
        QTest::newRow("text") << resource(":/credits.txt") << "Not a JPEG file";
        QTest::newRow("nothing") << QByteArray() << "no data";
    }

    void badPicture()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, reason);

        // The decoder raises an error and the process goes on.
        QString message;
        try {
            decodeJpeg(data);
        } catch (const PlatformError &error) {
            message = error.message();
        }
        QVERIFY2(message.contains(reason), qPrintable(message));

        // The window reports it in the error box and leaves the box empty.
        SeenDialog seen;
        answerModal(recordAndPress(seen, "OK"));
        Form2->loadPicture(data);
        QVERIFY(allModalsAnswered());
        QCOMPARE(seen.title, applicationTitle());
        QVERIFY2(seen.text.contains(reason), qPrintable(seen.text));
        QVERIFY(Form2->Image1()->picture().isNull());

        // A good picture afterwards shows as before.
        Form2->loadPicture(resource(":/about.jpg"));
        QCOMPARE(Form2->Image1()->picture().size(), QSize(200, 200));
    }

    // "I know" swaps the windows back only once its whole sound has played.
    void iKnowPlaysTheWholeSoundFirst()
    {
        // The sound at the path "I know" plays, found where the program
        // stands: a second of 16-bit mono samples at 44.1 kHz.
        const QString soundName = FixedSoundPath;
        const QString wav = TestVideos::make(soundName, {"-f", "lavfi", "-i",
                                                         "sine=frequency=440:sample_rate=44100:duration=1",
                                                         "-ac", "1", "-c:a", "pcm_s16le"});
        const qint64 samples = 44100 * 2;
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(QFileInfo(wav).absolutePath()));
        auto restore = qScopeGuard([this, before] {
            QDir::setCurrent(before);
            useSound(Sound::Device);
        });
        PipeListener listener(m_config.filePath("played.pipe"));
        QVERIFY(listener.isOpen());
        useSound(Sound::Listened);

        clickAbout();
        QVERIFY(Form2->isVisible());
        HideWatcher watcher(Form2, listener);
        clickIKnow();
        QVERIFY(Form1->isVisible());
        QVERIFY(!Form2->isVisible());
        // When the about window went, the samples had all been played: at
        // most the pipe's capacity and one read of them are not yet counted.
        QVERIFY2(watcher.bytesAtHide + listener.uncounted() >= samples,
                 qPrintable(QStringLiteral("%1 of %2 bytes played when the window went")
                                .arg(watcher.bytesAtHide).arg(samples)));
    }

    void videoPlaysOn()
    {
        const QString video = TestVideos::make(
            QStringLiteral("ten_seconds.avi"),
            {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=10", "-c:v", "mpeg4", "-q:v", "5"});
        QCOMPARE(Program::openThroughDialog(video), QString());
        QVERIFY(Program::press(MediaButton::Play));
        QCOMPARE(Program::device().mode(), MediaDevice::Mode::Playing);
        // A frame captured before: the round trip keeps it as it is.
        QTest::mouseClick(Form1->Button3(), Qt::LeftButton);
        const QImage *captured = Form1->captureBitmap();
        QVERIFY(captured);
        const QImage capturedPicture = captured->copy();
        const QImage preview = Form1->Image1()->picture();

        clickAbout();
        QVERIFY(Form2->isVisible());
        QVERIFY(!Form1->isVisible());

        // New frames keep coming and the position moves on while only the
        // about window is shown.
        QSignalSpy frames(&Program::device(), &MediaDevice::frameChanged);
        const double position = Program::device().positionBlocking();
        QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 5, 10000);
        QVERIFY(Program::device().positionBlocking() > position);
        QCOMPARE(Program::device().mode(), MediaDevice::Mode::Playing);
        QVERIFY(Form2->isVisible());

        clickIKnow();
        QVERIFY(Form1->isVisible());
        QCOMPARE(Program::device().mode(), MediaDevice::Mode::Playing);
        QCOMPARE(Form1->captureBitmap(), captured);
        QCOMPARE(*Form1->captureBitmap(), capturedPicture);
        QCOMPARE(Form1->Image1()->picture(), preview);
        QVERIFY(Form1->Button4()->isEnabled());
        const double later = Program::device().positionBlocking();
        QTRY_VERIFY_WITH_TIMEOUT(Program::device().positionBlocking() > later, 10000);
    }

    void sound_data()
    {
        QTest::addColumn<Sound>("sound");
        QTest::addColumn<QString>("file");
        QTest::addColumn<SoundPlayed>("played");

        const QString wav = TestVideos::soundOnly();
        const QString notSound = TestVideos::writeFile("not_a_sound.wav", "no sound in here");
        QTest::newRow("the fixed path, missing") << Sound::Device << FixedSoundPath << SoundPlayed::DefaultSound;
        QTest::newRow("a sound file") << Sound::Device << wav << SoundPlayed::File;
        QTest::newRow("a file that is no sound") << Sound::Device << notSound << SoundPlayed::DefaultSound;
        QTest::newRow("no device, missing file") << Sound::NoDevice << FixedSoundPath << SoundPlayed::Nothing;
        QTest::newRow("no device, a sound file") << Sound::NoDevice << wav << SoundPlayed::Nothing;
    }

    void sound()
    {
        QFETCH(Sound, sound);
        QFETCH(QString, file);
        QFETCH(SoundPlayed, played);
        useSound(sound);
        auto restore = qScopeGuard([this] { useSound(Sound::Device); });
        QCOMPARE(playSoundSync(file), played);
    }
};

VIDOMIRA_TEST_MAIN(TestAboutWindow)
#include "test_about_window.moc"
