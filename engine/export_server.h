// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The export engine process (vidomira-export-engine, engine/export_main.cpp): decodes
// exact frames of one file at their own size for the program's frame
// exporter, one request at a time, over the messages of
// protocol/export_messages.h. Started with the socket, the media file and
// the picture memory at their descriptors; enters the sandbox before it
// reads a byte of the file. Returns the process's exit status: 0 when the
// program closed the socket, 2 when it was not started by the program, 1 on
// a failure.
int runExportServer();
