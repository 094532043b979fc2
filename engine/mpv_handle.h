// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

struct mpv_handle;

// Owns one libmpv core and gives it a small typed interface, so that no other
// code builds mpv_node values or checks mpv error codes by hand. The core is
// created locked down: it loads no user configuration, script, key binding or
// watch-later state, prints nothing, and opens no network stream or other
// file than the one it is asked to load.
class MpvHandle
{
public:
    // Creates and initialises the core. Throws EngineRefusal (NotStarted)
    // when libmpv cannot be started.
    MpvHandle();
    ~MpvHandle();
    MpvHandle(const MpvHandle &) = delete;
    MpvHandle &operator=(const MpvHandle &) = delete;

    mpv_handle *get() const { return m_handle; }

    // Runs a command synchronously; returns the libmpv error code (0 on success).
    int command(const QStringList &args);
    // Loads url ("replace": in place of the file playing; "append": after
    // it, when that one ends or fails), with options of its own for as long
    // as it plays ("name=value,name=value", or none). Returns the id of its
    // playlist entry, which the engine's start and end notices name, or -1
    // when the engine refuses the command.
    qint64 loadFile(const QString &url, const char *how, const char *options = nullptr);
    // Sets a property of the engine's own type: a flag ("pause"), a number
    // of seconds, or a name ("demuxer").
    int setProperty(const char *name, bool value);
    int setProperty(const char *name, double value);
    int setProperty(const char *name, const QString &value);
    // The property's value (a QVariantMap for a map of values), or an
    // invalid QVariant where it is unavailable.
    QVariant property(const char *name) const;
    void observeFlag(const char *name);
    void observeNumber(const char *name);

private:
    mpv_handle *m_handle = nullptr;
};
