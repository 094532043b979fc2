// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

class QWidget;

// Closes window when the process is asked to end (SIGTERM, SIGINT, SIGHUP,
// as at log-out or Ctrl+C in a terminal), so the program ends as if the
// window's close box had been clicked: everything released, exit code 0.
void closeOnEndSignal(QWidget *window);
