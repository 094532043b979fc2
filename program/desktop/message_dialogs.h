// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QPoint>
#include <QString>

class QWidget;

// The confirmation dialog: caption "Confirm", the question icon, "&Yes" (the
// default button) and "&No" (also Escape), centred on the screen. True when
// the answer is Yes.
bool confirm(const QString &question, QWidget *parent = nullptr);

// A plain message box: no icon, one "OK" button, the application title as
// caption, its top-left corner at topLeft on the screen. Returns when the
// user has dismissed it.
void showMessageAt(const QString &text, QPoint topLeft, QWidget *parent = nullptr);

// Object names the dialogs carry while shown, for scripts and tests.
inline constexpr const char *ConfirmDialogName = "VidomiraConfirmDialog";
inline constexpr const char *MessageBoxName = "VidomiraMessageBox";
