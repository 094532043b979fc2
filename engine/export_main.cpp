// SPDX-License-Identifier: GPL-2.0-or-later
// vidomira-export-engine: decodes exact frames of one file at their own size
// for the program's frame exporter (engine/export_server.h), started by it
// (program/media/engine_child.h) with the descriptors of
// protocol/export_messages.h open: the socket to the program, the media file
// and the picture memory. A file that makes the decoder crash takes this
// process down, not the program.

#include "engine/export_server.h"
#include "engine/process_start.h"
#include "engine/sandbox.h"

int main()
{
    startEngineProcess();
    EngineSandbox::leave(runExportServer());
}
