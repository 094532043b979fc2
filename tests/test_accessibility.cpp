// SPDX-License-Identifier: GPL-2.0-or-later
// What a screen reader finds in both windows, through Qt's accessibility
// layer: every control has a name; the bar's buttons are named by what they
// do, the video area and the preview by what they show, the seek bar and the
// readout by the position of the frame shown.

#include "program/about_window/about_window.h"
#include "program/media/media_device.h"
#include "program/widgets/media_player_bar.h"
#include "program/widgets/picture_box.h"
#include "program/widgets/position_readout.h"
#include "program/widgets/seek_bar.h"
#include "tests/support/driving_kit.h"
#include "tests/support/program_fixture.h"
#include "tests/support/test_videos.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace {

// The roles of what a user works: pressed, dragged, typed or read into.
bool interactive(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::Slider:
    case QAccessible::ScrollBar:
    case QAccessible::SpinBox:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::Link:
    case QAccessible::PageTab:
        return true;
    default:
        return false;
    }
}

// Walks the accessibility tree from an element down and lists every
// element a user can work (by its role, or because it takes the keyboard
// focus) that has no name, each by its path of object names and its role.
void findUnnamed(QAccessibleInterface *element, const QString &path, QStringList *unnamed, int *seen)
{
    if (!element || !element->isValid())
        return;
    ++*seen;
    const QString here = path + u'/'
                         + (element->object() ? element->object()->objectName() : QString())
                         + QStringLiteral("[%1]").arg(int(element->role()));
    const QAccessible::State state = element->state();
    if (!state.invisible && (interactive(element->role()) || state.focusable)
        && element->text(QAccessible::Name).trimmed().isEmpty())
        unnamed->append(here);
    for (int i = 0; i < element->childCount(); ++i)
        findUnnamed(element->child(i), here, unnamed, seen);
}

QStringList unnamedIn(QWidget *window)
{
    QStringList unnamed;
    int seen = 0;
    findUnnamed(QAccessible::queryAccessibleInterface(window), QString(), &unnamed, &seen);
    // A walk that found nothing found nothing to fault either.
    if (seen < 5)
        unnamed.append(QStringLiteral("only %1 elements under %2").arg(seen).arg(window->objectName()));
    return unnamed;
}

QString nameOf(QWidget *widget)
{
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}

QString descriptionOf(QWidget *widget)
{
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Description);
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void init() { Program::start(); }
    void cleanup()
    {
        clearModalAnswers();
        Program::stop();
    }

    void everyControlIsNamed();
    void picturesAndPositionAreTold();
};

// Both windows, as they first come up and with a video open, a frame
// captured and the about window shown.
void TestAccessibility::everyControlIsNamed()
{
    QStringList unnamed = unnamedIn(Form1);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u'\n')));

    QCOMPARE(Program::openThroughDialog(TestVideos::colourVideo()), QString());
    QTest::mouseClick(Form1->Button3(), Qt::LeftButton);
    unnamed = unnamedIn(Form1);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u'\n')));

    Form2->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
    unnamed = unnamedIn(Form2);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u'\n')));
}

void TestAccessibility::picturesAndPositionAreTold()
{
    // The bar's buttons show only pictures: each is named by its action,
    // with what it does and its key as the description.
    for (int i = 0; i < MediaButtonCount; ++i) {
        const auto which = MediaButton(i);
        QToolButton *button = Form1->MediaPlayer1()->button(which);
        QCOMPARE(nameOf(button), mediaButtonName(which));
        QVERIFY2(descriptionOf(button).startsWith(mediaButtonName(which)), qPrintable(descriptionOf(button)));
    }
    // The command buttons by their words, without the accelerator's mark,
    // and what they do.
    for (QPushButton *button : {Form1->Button1(), Form1->Button2(), Form1->Button3(), Form1->Button4(), Form1->Button5()}) {
        QCOMPARE(nameOf(button), button->text().remove(u'&'));
        QVERIFY2(!descriptionOf(button).isEmpty(), qPrintable(button->objectName()));
    }

    QLabel *readout = Form1->PositionLabel1();
    SeekBar *bar = Form1->SeekBar1();
    QCOMPARE(nameOf(readout), QStringLiteral("Frame shown: no video open"));
    QCOMPARE(nameOf(bar), QStringLiteral("Seek bar: no video open"));

    QCOMPARE(Program::openThroughDialog(TestVideos::colourVideo()), QString());
    QVERIFY(Program::press(MediaButton::Step));
    QVERIFY(Program::press(MediaButton::Step));
    // The readout is named with what it shows, the bar with the time of
    // the frame shown and the file's length.
    QVERIFY(!readout->text().isEmpty());
    QCOMPARE(nameOf(readout), QStringLiteral("Frame shown: ") + readout->text());
    const MediaDevice::FramePosition at = Program::device().framePositionBlocking();
    QCOMPARE(nameOf(bar), QStringLiteral("Seek bar: %1 of %2").arg(positionTime(at.seconds), positionTime(at.duration)));
    QVERIFY(at.seconds > 0);

    // The video area and what covers it, the preview and its label.
    QWidget *videoArea = Form1->findChild<QWidget *>(QStringLiteral("VideoArea"));
    QVERIFY(videoArea);
    const QList<QWidget *> inArea = videoArea->findChildren<QWidget *>();
    QVERIFY(!inArea.isEmpty());
    for (QWidget *shown : QList<QWidget *>{videoArea} + inArea) {
        QCOMPARE(nameOf(shown), QStringLiteral("Video"));
        QVERIFY(descriptionOf(shown).contains(QLatin1String("frame")));
    }
    QCOMPARE(nameOf(Form1->Image1()), QStringLiteral("Preview"));
    QVERIFY(descriptionOf(Form1->Image1()).contains(QLatin1String("captured")));
    QCOMPARE(nameOf(Form1->CaptureLabel1()), QStringLiteral("Captured frame: none"));
    QTest::mouseClick(Form1->Button3(), Qt::LeftButton);
    QVERIFY(!Form1->CaptureLabel1()->text().isEmpty());
    QCOMPARE(nameOf(Form1->CaptureLabel1()), QStringLiteral("Captured frame: ") + Form1->CaptureLabel1()->text());
}

VIDOMIRA_TEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
