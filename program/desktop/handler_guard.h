// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <functional>

// Runs one command handler. An error it raises ends the handler where it was
// raised and is shown in the error box; the program goes on, and nothing the
// handler did before the error is rolled back.
void runGuarded(const std::function<void()> &handler);
