// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/desktop/message_dialogs.h"

#include "program/desktop/application_title.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

namespace {

// A message box that places itself where it is told once it knows its own
// size, instead of over its parent where Qt would put it.
class PlacedMessageBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

    // Only records the request, which showEvent() carries out; a position given through placeAt()
    // takes precedence over it.
    void centreOnScreen() { m_centre = true; }
    void placeAt(QPoint topLeft) { m_topLeft = topLeft; m_placed = true; }

protected:
    void showEvent(QShowEvent *event) override
    {
        // The base handler runs first because it settles the box's size, which the centring below
        // depends on.
        QMessageBox::showEvent(event);
        if (m_placed) {
            move(m_topLeft);
        } else if (m_centre) {
            QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
            // The frame includes the title bar and borders, and move() positions that same outer
            // corner. A 400 by 200 frame on a 1920 by 1080 screen at the origin lands at (760,
            // 440).
            QRect frame = frameGeometry();
            frame.moveCenter(screen->geometry().center());
            move(frame.topLeft());
        }
    }

private:
    QPoint m_topLeft;
    bool m_placed = false;
    bool m_centre = false;
};

} // namespace

bool confirm(const QString &question, QWidget *parent)
{
    PlacedMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), question,
                         QMessageBox::NoButton, parent);
    box.setObjectName(ConfirmDialogName);
    QPushButton *yes = box.addButton(QMessageBox::Yes);
    QPushButton *no = box.addButton(QMessageBox::No);
    yes->setText(QStringLiteral("&Yes"));
    no->setText(QStringLiteral("&No"));
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.centreOnScreen();
    box.exec();
    // Escape counts as clicking No, so it gives false. The box owns both buttons, so the pointers
    // are compared while it still exists.
    return box.clickedButton() == yes;
}

void showMessageAt(const QString &text, QPoint topLeft, QWidget *parent)
{
    PlacedMessageBox box(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::Ok, parent);
    box.setObjectName(MessageBoxName);
    // Must come before exec(), since the position is read when the box is shown.
    box.placeAt(topLeft);
    box.exec();
}
