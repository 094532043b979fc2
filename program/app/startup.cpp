// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/app/startup.h"

#include "program/about_window/about_window.h"
#include "program/app/command_line.h"
#include "program/app/end_on_signal.h"
#include "program/app/window_references.h"
#include "program/main_window/main_window.h"

#include <QApplication>
#include <QHash>
#include <QIcon>
#include <QProcessEnvironment>
#include <QProxyStyle>
#include <malloc.h>

namespace {

// The platform's style, its standard icons (files, folders, the file dialog's
// buttons) made once. The style makes a new icon at each call, and Qt keeps
// the sized pictures of every icon drawn in its application-wide picture
// cache under that icon's own keys: each file dialog's fresh icons added
// pictures that were never drawn again, and the keys of those pushed out
// stay behind. Shared icons draw from the same cached pictures every time.
class ProgramStyle : public QProxyStyle
{
public:
    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option, const QWidget *widget) const override
    {
        // An icon asked for with an option may depend on it.
        if (option)
            return QProxyStyle::standardIcon(icon, option, widget);
        auto made = m_icons.constFind(icon);
        if (made == m_icons.cend())
            made = m_icons.insert(icon, QProxyStyle::standardIcon(icon, nullptr, widget));
        return *made;
    }

private:
    mutable QHash<int, QIcon> m_icons;
};

} // namespace

void setUpMemory()
{
    // A picture of the video area is 160 KB, and pictures come and go with
    // every frame shown, kept, captured or saved. Above the allocator's
    // starting threshold (128 KB) each would get a mapping of its own, its
    // pages faulted in one by one as it is filled and unmapped again when it
    // is freed, which takes longer than copying the picture. Blocks up to
    // 1 MB come from the heap instead, and freed memory up to 4 MB is kept
    // for the next ones. The thresholds stay fixed (the allocator otherwise
    // raises them up to 32 MB as large blocks are freed): the program holds
    // no more than that for reuse.
    constexpr int OwnMappingFrom = 1024 * 1024;
    constexpr int KeptFreeUpTo = 4 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, OwnMappingFrom);
    mallopt(M_TRIM_THRESHOLD, KeptFreeUpTo);
}

void setUpApplication()
{
    QApplication::setStyle(new ProgramStyle);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/vidomira.png")));
    // Lets the desktop match the windows to the installed desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral(VIDOMIRA_APP_ID));
    // The program ends when the main window closes, not when the last
    // visible window does: the about window stands in for it for a while.
    QApplication::setQuitOnLastWindowClosed(false);
}

void createWindows()
{
    Form1 = new TForm1;
    Form2 = new TForm2;
    // About and "I know" hand the screen from one window to the other.
    QObject::connect(Form1, &TForm1::aboutRequested, Form2, &QWidget::show);
    QObject::connect(Form2, &TForm2::acknowledged, Form1, &QWidget::show);
}

void destroyWindows()
{
    delete Form2;
    Form2 = nullptr;
    delete Form1;
    Form1 = nullptr;
}

int runProgram(int argc, char **argv)
{
    setUpMemory();
    const CommandLine commandLine = readCommandLine(argc, argv);
    if (commandLine.exitCode)
        return *commandLine.exitCode;
    const QByteArray platform = chosenPlatform(QProcessEnvironment::systemEnvironment(), commandLine.platformGiven);
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
    QApplication app(argc, argv);
    setUpApplication();

    createWindows();
    QObject::connect(Form1, &TForm1::closed, &app, &QCoreApplication::quit);
    closeOnEndSignal(Form1);
    Form1->show();
    openFileAtStart(commandLine.file);
    app.exec();
    destroyWindows();
    return 0;
}
