// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/app/window_system.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QProcessEnvironment>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

QString line(const QString &what)
{
    return QStringLiteral("vidomira: %1").arg(what);
}

// The platforms Qt tries, in order: the -platform option's, else
// QT_QPA_PLATFORM's, else X11, or Wayland in a Wayland session. Each
// without its options ("xcb:sync" is xcb).
QStringList platformsTried(const QProcessEnvironment &environment, const QString &platform)
{
    QString names = platform;
    if (names.isEmpty())
        names = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    if (names.isEmpty()) {
        names = QStringLiteral("xcb");
        if (environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland"))
            names = QStringLiteral("wayland;xcb");
    }
    QStringList tried;
    for (const QString &name : names.split(u';', Qt::SkipEmptyParts))
        tried.append(name.section(u':', 0, 0).trimmed().toLower());
    return tried;
}

// Why Wayland cannot start; empty when it may.
QString waylandProblem(const QProcessEnvironment &environment, const QString &pluginFolder)
{
    const QStringList plugins = QDir(pluginFolder + QStringLiteral("/platforms"))
                                    .entryList({QStringLiteral("libqwayland*.so")}, QDir::Files);
    if (plugins.isEmpty())
        return line(QStringLiteral("cannot show windows on Wayland: Qt's Wayland plugin is not installed; "
                                   "install qt6-wayland, or run on X11 with QT_QPA_PLATFORM=xcb."));
    // The compositor's socket, as the Wayland client library finds it.
    QString socket = environment.value(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-0"));
    if (!socket.startsWith(u'/')) {
        const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
        if (runtime.isEmpty())
            return line(QStringLiteral("cannot show windows on Wayland: XDG_RUNTIME_DIR is not set, so the "
                                       "compositor cannot be found; start it from a Wayland session, or run "
                                       "on X11 with QT_QPA_PLATFORM=xcb."));
        socket = runtime + u'/' + socket;
    }
    if (!QFileInfo::exists(socket))
        return line(QStringLiteral("cannot show windows on Wayland: no compositor runs at %1; start it from a "
                                   "Wayland session, or run on X11 with QT_QPA_PLATFORM=xcb.")
                        .arg(socket));
    return {};
}

// Why one platform cannot start; empty when it may, or when only starting
// it can tell.
QString platformProblem(const QString &name, const QProcessEnvironment &environment, const QString &pluginFolder)
{
    if (name == QLatin1String("xcb") && environment.value(QStringLiteral("DISPLAY")).isEmpty())
        return line(QStringLiteral("cannot show windows on X11: DISPLAY is not set; start it from a desktop "
                                   "session, or set DISPLAY to a running X server."));
    if (name.startsWith(QLatin1String("wayland")))
        return waylandProblem(environment, pluginFolder);
    return {};
}

// Qt's messages while the application starts, held back.
struct HeldMessage
{
    QtMsgType type;
    QByteArray category;
    QString text;
};
QList<HeldMessage> heldMessages;

void holdMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtFatalMsg) {
        heldMessages.append({type, QByteArray(context.category), text});
        return;
    }
    // The platform did not start: Qt would print its advice to reinstall and
    // abort. The first thing Qt complained of is the reason ("could not
    // connect to display :5", "Could not find the Qt platform plugin ...").
    QString reason = text;
    for (const HeldMessage &held : std::as_const(heldMessages)) {
        if (held.type != QtDebugMsg && held.type != QtInfoMsg) {
            reason = held.text;
            break;
        }
    }
    const QString said = line(QStringLiteral("cannot show windows: the window system did not start (%1); "
                                             "check DISPLAY or WAYLAND_DISPLAY, or choose another with "
                                             "QT_QPA_PLATFORM.\n")
                                  .arg(reason.simplified()));
    std::fputs(said.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    std::_Exit(NoWindowSystemExitCode);
}

} // namespace

QString windowSystemProblem(const QProcessEnvironment &environment, const QString &platform,
                            const QString &pluginFolder)
{
    const QStringList tried = platformsTried(environment, platform);
    QStringList problems;
    for (const QString &name : tried) {
        const QString problem = platformProblem(name, environment, pluginFolder);
        if (problem.isEmpty())
            return {};
        problems.append(problem);
    }
    if (problems.isEmpty())
        return {};
    // Neither kind of display, and the user chose no platform: that, rather
    // than what one of them lacks.
    if (platform.isEmpty() && environment.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty()
        && environment.value(QStringLiteral("DISPLAY")).isEmpty()
        && environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        return line(QStringLiteral("no display to show the windows on (neither DISPLAY nor WAYLAND_DISPLAY is "
                                   "set); start it from a desktop session."));
    return problems.first();
}

void startWindowSystem(const std::function<void()> &start)
{
    heldMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(holdMessage);
    start();
    qInstallMessageHandler(previous);
    const QList<HeldMessage> held = std::exchange(heldMessages, {});
    for (const HeldMessage &message : held) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        qt_message_output(message.type, context, message.text);
    }
}
