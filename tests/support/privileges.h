// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Ways for a test row that needs rights an ordinary user lacks, or that root
// would pass over, to run all the same.

#include <QString>
#include <functional>

// While one lives, the thread that made it holds no capability that passes
// over permission bits (overriding them, reading and searching any folder,
// acting as any file's owner), so root is held to the bits as any user is.
// Linux keeps capabilities per thread: other threads keep theirs.
class WithoutPermissionOverride
{
public:
    WithoutPermissionOverride();
    ~WithoutPermissionOverride();
    WithoutPermissionOverride(const WithoutPermissionOverride &) = delete;
    WithoutPermissionOverride &operator=(const WithoutPermissionOverride &) = delete;

    // False when the capabilities could not be changed.
    bool active() const { return m_active; }

private:
    bool m_active = false;
    unsigned m_effective[2] = {0, 0};
};

// Runs work in a child process that is root of a user and mount namespace of
// its own (as `unshare -r -m` does), where an ordinary user may mount file
// systems. Returns what work returned; when the child could not get there,
// a reason starting with "<".
QString runAsNamespaceRoot(const std::function<QString()> &work);
