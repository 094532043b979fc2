// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QWidget>
#include <memory>

namespace Ui { class Form2; }
class PictureBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The about window: the about picture, the credits, the program's name and
// version, and the "I know" button that hands back to the main window. It is
// created hidden at start-up and lives until the program ends; the About
// command of the main window shows it in the main window's place (the two are
// connected in program/app/startup.cpp).
class TForm2 : public QWidget
{
    Q_OBJECT

public:
    explicit TForm2(QWidget *parent = nullptr);
    ~TForm2() override;

    // The window's controls, by the names the window definition gives them.
    PictureBox *Image1() const;
    QLabel *Label1() const;
    QPlainTextEdit *memo() const;
    QPushButton *Button1() const;

    // Decodes a JPEG picture into Image1. A picture that cannot be decoded
    // is reported in the error box and leaves Image1 empty.
    void loadPicture(const QByteArray &jpegData);

public slots:
    void Button1Click(); // "I know": play the sound, hand back to the main window

signals:
    // "I know" has played its sound and hidden this window; the main window
    // is to come back.
    void acknowledged();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    std::unique_ptr<Ui::Form2> ui;
};
