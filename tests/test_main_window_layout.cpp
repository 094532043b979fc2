// SPDX-License-Identifier: GPL-2.0-or-later
// The main window as the user meets it: size, controls and their places,
// captions, keyboard focus and accelerators.

#include "program/about_window/about_window.h"
#include "program/widgets/media_player_bar.h"
#include "program/widgets/picture_box.h"
#include "tests/support/driving_kit.h"
#include "tests/support/program_fixture.h"
#include "tests/support/test_videos.h"

#include <QFileDialog>
#include <QPushButton>
#include <QToolButton>

// Checks the main window's fixed frame, the place and state of its controls, and the ways the
// keyboard reaches them. Qt Test runs init and cleanup around each test function and each data
// row, so every check meets a freshly started program and nothing carries over between rows. The
// functions ending in _data fill the tables that their namesakes read with QFETCH. Tests that
// depend on keyboard focus first activate Form1 and wait until Button1 holds the focus, because
// key presses are sent from there.
class TestMainWindowLayout : public QObject
{
    Q_OBJECT

private slots:
    void init() { Program::start(); }
    void cleanup() { Program::stop(); }

    void windowIsFixed();
    void controls_data();
    void controls();
    void tabOrderAndFirstFocus();
    void mediaBarButtons();
    void enterOrSpacePressesAbout_data();
    void enterOrSpacePressesAbout();
    void accelerators_data();
    void accelerators();
};

void TestMainWindowLayout::windowIsFixed()
{
    // Equal minimum and maximum sizes leave no range to resize in, so all three must stay the
    // same.
    QCOMPARE(Form1->size(), QSize(532, 302));
    QCOMPARE(Form1->minimumSize(), QSize(532, 302));
    QCOMPARE(Form1->maximumSize(), QSize(532, 302));
    const Qt::WindowFlags flags = Form1->windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    // The video area is where the window definition puts it, and no control
    // covers it.
    QCOMPARE(Form1->videoArea(), QRect(10, 10, 200, 200));
    // Only direct children are compared, because a widget's geometry is relative to its parent and
    // deeper ones would use other coordinates than the video area. The widget named VideoArea is
    // left out since it would intersect itself.
    for (QWidget *child : Form1->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->objectName() != QLatin1String("VideoArea"))
            QVERIFY2(!child->geometry().intersects(Form1->videoArea()), qPrintable(child->objectName()));
    }
}

// The state expected right after the start, before any file is opened. The caption is compared
// only for push buttons, so the empty ones of Image1 and MediaPlayer1 are not checked.
void TestMainWindowLayout::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("Image1") << "Image1" << QRect(328, 8, 200, 200) << "" << true;
    QTest::newRow("Button1") << "Button1" << QRect(232, 104, 75, 25) << "&About" << true;
    QTest::newRow("MediaPlayer1") << "MediaPlayer1" << QRect(8, 264, 253, 30) << "" << true;
    QTest::newRow("Button2") << "Button2" << QRect(232, 8, 75, 25) << "&buka" << true;
    QTest::newRow("Button3") << "Button3" << QRect(232, 40, 75, 25) << "&capture" << false;
    QTest::newRow("Button4") << "Button4" << QRect(232, 72, 75, 25) << "&simpen" << false;
    QTest::newRow("Button5") << "Button5" << QRect(232, 136, 75, 25) << "&keluar" << true;
}

void TestMainWindowLayout::controls()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QFETCH(bool, enabled);
    auto *control = Form1->findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), geometry);
    QCOMPARE(control->isEnabled(), enabled);
    if (auto *button = qobject_cast<QPushButton *>(control)) {
        QCOMPARE(button->text(), caption);
        // The caption fits its button with room to spare.
        const int textWidth = button->fontMetrics().horizontalAdvance(QString(caption).remove(u'&'));
        // The ampersand only marks the accelerator and takes no width, so it is not measured. On a
        // button 75 wide the text may take at most 63 pixels.
        QVERIFY2(textWidth <= geometry.width() - 12, qPrintable(QString::number(textWidth)));
        QCOMPARE(button->font().pointSize(), 8);
    }
}

namespace {

// The controls Tab visits from the focused one, once round; the bar's
// buttons count as one stop.
QStringList tabWalk(int stops)
{
    QStringList order;
    for (int i = 0; i < stops; ++i) {
        // Some widget must already have the focus when the walk begins, as the result is used
        // without a null check.
        QWidget *focus = QApplication::focusWidget();
        const bool inBar = focus->parentWidget() == Form1->MediaPlayer1();
        // The name is noted before Tab is pressed, so the first entry is the starting control, and
        // showing a full round takes one stop more than there are controls.
        order << (inBar ? QStringLiteral("bar") : focus->objectName());
        QTest::keyClick(focus, Qt::Key_Tab);
        // Keeps tabbing until the focus is outside the bar, so its buttons together add one entry.
        while (inBar && QApplication::focusWidget()->parentWidget() == Form1->MediaPlayer1())
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    return order;
}

} // namespace

void TestMainWindowLayout::tabOrderAndFirstFocus()
{
    QApplication::setActiveWindow(Form1);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(Form1->Button1()));
    // Disabled controls are passed over: at start the bar and capture and save.
    QCOMPARE(tabWalk(4), (QStringList{"Button1", "Button2", "Button5", "Button1"}));

    // With a file open: About, the bar, buka, capture, keluar.
    QCOMPARE(Program::openThroughDialog(TestVideos::colourVideo()), QString());
    // The open dialog was a window of its own, so Form1 is activated again and the walk is given a
    // known starting point.
    QApplication::setActiveWindow(Form1);
    Form1->Button1()->setFocus();
    // Five stops and the return to Button1. Button4 is missing because opening a file does not
    // enable it.
    QCOMPARE(tabWalk(6), (QStringList{"Button1", "bar", "Button2", "Button3", "Button5", "Button1"}));
}

void TestMainWindowLayout::mediaBarButtons()
{
    // Nine equal buttons in their order, each with a picture and a tooltip,
    // no text, all disabled while no file is open.
    MediaPlayerBar *bar = Form1->MediaPlayer1();
    // The order must match the values of MediaButton, since the index is cast to it below.
    const QStringList names{"Play", "Pause", "Stop", "Next", "Prev", "Step", "Back", "Record", "Eject"};
    int x = 0;
    for (int i = 0; i < MediaButtonCount; ++i) {
        QToolButton *button = bar->button(MediaButton(i));
        QCOMPARE(button->objectName(), names[i]);
        QCOMPARE(button->x(), x);
        // 253 / 9 is 28 in whole numbers and nine times 28 is 252, so the buttons cannot all be
        // exactly equal. The running x still demands that they join without gaps and end at 253.
        QVERIFY(withinPixelSlack(button->width(), 253 / 9));
        QCOMPARE(button->height(), 30);
        QVERIFY(button->text().isEmpty() || button->toolButtonStyle() == Qt::ToolButtonIconOnly);
        QVERIFY(!button->icon().isNull());
        QVERIFY(button->toolTip().startsWith(names[i]));
        QVERIFY(!button->isEnabled());
        x += button->width();
    }
    QCOMPARE(x, 253);
}

void TestMainWindowLayout::enterOrSpacePressesAbout_data()
{
    QTest::addColumn<int>("key");
    // Key_Return is the main Enter key; Qt reports the one on the keypad as Key_Enter.
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("Space") << int(Qt::Key_Space);
}

void TestMainWindowLayout::enterOrSpacePressesAbout()
{
    QFETCH(int, key);
    QApplication::setActiveWindow(Form1);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(Form1->Button1()));
    QTest::keyClick(Form1->Button1(), Qt::Key(key));
    QTRY_VERIFY(Form2->isVisible());
    QVERIFY(!Form1->isVisible());
}

void TestMainWindowLayout::accelerators_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("opensDialog");
    // The letters come from the captions: B from "&buka" and K from "&keluar".
    QTest::newRow("Alt+B") << Qt::KeyboardModifiers(Qt::AltModifier) << int(Qt::Key_B) << true;
    QTest::newRow("bare b on a button") << Qt::KeyboardModifiers() << int(Qt::Key_B) << true;
    QTest::newRow("Alt+K") << Qt::KeyboardModifiers(Qt::AltModifier) << int(Qt::Key_K) << true;
    QTest::newRow("bare k on a button") << Qt::KeyboardModifiers() << int(Qt::Key_K) << true;
    QTest::newRow("Alt+C on disabled capture") << Qt::KeyboardModifiers(Qt::AltModifier) << int(Qt::Key_C) << false;
    QTest::newRow("bare s on disabled simpen") << Qt::KeyboardModifiers() << int(Qt::Key_S) << false;
    QTest::newRow("a letter of no caption") << Qt::KeyboardModifiers() << int(Qt::Key_Z) << false;
}

void TestMainWindowLayout::accelerators()
{
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, key);
    QFETCH(bool, opensDialog);
    QApplication::setActiveWindow(Form1);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(Form1->Button1()));
    bool shown = false;
    // Set up before the key press, so that an answer is ready when a dialog opens. Escape
    // dismisses it, which is why the window must still be visible afterwards, even for K.
    answerModal([&](QWidget *dialog) { shown = true; QTest::keyClick(dialog, Qt::Key_Escape); });
    QTest::keyClick(Form1->Button1(), Qt::Key(key), modifiers);
    // The button's click is animated: give it its moment.
    QTest::qWait(300);
    QCOMPARE(shown, opensDialog);
    QVERIFY(Form1->isVisible());
    QVERIFY(!Form1->captureBitmap());
    // In rows where no dialog comes up the answer is still waiting, and it refers to the local
    // variable shown, so it must not outlive this function.
    clearModalAnswers();
}

VIDOMIRA_TEST_MAIN(TestMainWindowLayout)
#include "test_main_window_layout.moc"
