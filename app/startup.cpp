#include "app/startup.h"

#include "about_window/about_window.h"
#include "app/end_on_signal.h"
#include "app/window_references.h"
#include "main_window/main_window.h"

#include <QApplication>
#include <QIcon>
#include <clocale>

void createWindows()
{
    Form1 = new TForm1;
    Form2 = new TForm2;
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
    QApplication app(argc, argv);
    // libmpv reads numbers in the C locale and refuses to start otherwise.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/vidomira.png")));
    // Lets the desktop match the windows to the installed desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("vidomira"));
    // The program ends when the main window closes, not when the last
    // visible window does: the about window stands in for it for a while.
    QApplication::setQuitOnLastWindowClosed(false);

    createWindows();
    QObject::connect(Form1, &TForm1::closed, &app, &QCoreApplication::quit);
    closeOnEndSignal(Form1);
    Form1->show();
    app.exec();
    destroyWindows();
    return 0;
}
