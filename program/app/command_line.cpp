// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/app/command_line.h"

#include "program/app/window_references.h"
#include "program/main_window/main_window.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QProcessEnvironment>
#include <cstdio>

namespace {

// Qt's own command-line options, which the application object takes out of
// the arguments itself: true for those followed by a value.
constexpr struct
{
    // Stored without a dash, since the parser adds the dashes itself.
    const char *name;
    bool takesValue;
} QtOptions[] = {
    {"platform", true}, {"platformpluginpath", true}, {"platformtheme", true},
    {"plugin", true}, {"qmljsdebugger", true}, {"qwindowgeometry", true},
    {"qwindowicon", true}, {"qwindowtitle", true}, {"session", true},
    {"display", true}, {"geometry", true}, {"name", true}, {"title", true},
    {"style", true}, {"stylesheet", true},
    {"reverse", false}, {"widgetcount", false}, {"nograb", false},
    {"dograb", false}, {"sync", false},
};

void print(FILE *stream, const QString &text)
{
    // The converted bytes are a temporary that lasts to the end of this statement, long enough for
    // fputs to read them.
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// Prints the complaint and returns a result with exit code 2, so a caller can report and leave in
// one return statement.
CommandLine mistake(const QString &what)
{
    print(stderr, QStringLiteral("vidomira: %1\nTry 'vidomira --help' for more information.\n").arg(what));
    return CommandLine{2, {}, false, {}};
}

} // namespace

CommandLine readCommandLine(int argc, char **argv)
{
    // The parser takes the program's name and version from an application
    // object; this one lives only while the command line is read, so
    // nothing here needs a display.
    int parsingArgc = argc;
    // Qt keeps a reference to the count it is given, so parsingArgc is declared first to outlive
    // this object; being a copy, it also keeps Qt's changes away from argc.
    QCoreApplication parsing(parsingArgc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vidomira"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VIDOMIRA_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Vidomira grabs still frames from video: open a video, play or step it to the\n"
        "frame you want, capture it, and save it as a 200 x 200 BMP picture.\n"
        "\n"
        "vidomira export [OPTION]... FILE... writes exact frames of videos as pictures\n"
        "with no window, for scripts: see 'vidomira export --help'."));
    // Qt's options are written with one dash (-platform xcb).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help and ends."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the version and ends."));
    parser.addOption(help);
    parser.addOption(version);
    // Qt's options are declared only so that the parse does not fail on them as unknown.
    for (const auto &qtOption : QtOptions) {
        QCommandLineOption option(QString::fromLatin1(qtOption.name));
        // A value name makes the parser take the next argument as the option's value. Without it,
        // "-platform xcb" would leave "xcb" behind as a FILE.
        if (qtOption.takesValue)
            option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    // This only describes FILE in the help text; the parser does not limit how many are given, so
    // they are counted below.
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("A video to open at start-up, as if chosen with \"buka\"."),
                                 QStringLiteral("[FILE]"));

    // parse() reports failure to the caller, where process() would end the program itself. It
    // comes before the help check, so an unknown option beside --help is still a mistake.
    if (!parser.parse(QCoreApplication::arguments()))
        return mistake(parser.errorText());
    if (parser.isSet(help)) {
        print(stdout, parser.helpText());
        return CommandLine{0, {}, false, {}};
    }
    if (parser.isSet(version)) {
        print(stdout, QStringLiteral("vidomira %1\n").arg(QCoreApplication::applicationVersion()));
        return CommandLine{0, {}, false, {}};
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        return mistake(QStringLiteral("one FILE at a time: %1 were given.").arg(files.size()));
    // An empty name has to be refused here, because an empty file in the result means that none
    // was given.
    if (!files.isEmpty() && files.first().isEmpty())
        return mistake(QStringLiteral("the FILE given is an empty name."));

    CommandLine commandLine;
    // value(0) gives an empty string when the list is empty.
    commandLine.file = files.value(0);
    commandLine.platformGiven = parser.isSet(QStringLiteral("platform"));
    commandLine.platform = parser.value(QStringLiteral("platform"));
    return commandLine;
}

QByteArray chosenPlatform(const QProcessEnvironment &environment, bool platformGiven)
{
    // A variable set to an empty string counts as unset here.
    if (platformGiven || !environment.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty())
        return {};
    const bool wayland = !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty()
                         || environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland");
    // With WAYLAND_DISPLAY=wayland-0 and DISPLAY=:0 the answer is "xcb"; with DISPLAY empty there
    // is no X server to reach, and the choice stays with Qt.
    if (wayland && !environment.value(QStringLiteral("DISPLAY")).isEmpty())
        return QByteArrayLiteral("xcb");
    return {};
}

void openFileAtStart(const QString &file)
{
    if (file.isEmpty())
        return;
    // The queued call waits in Form1's event queue, so Form1 must exist by now. The name is
    // captured by copy because the caller's string may be gone when the call runs.
    QMetaObject::invokeMethod(Form1, [file] { Form1->openNamed(file); }, Qt::QueuedConnection);
}
