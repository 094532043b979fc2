// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

class QWidget;

// A file dialog that keeps the path last chosen in it for the rest of the run
// and starts from it at every later use; a cancel leaves the kept path as it
// was. Nothing is kept between runs. Qt's own dialog is used, not the
// desktop's, so that it behaves the same everywhere.
class FileDialog
{
public:
    enum class Mode { Open, Save };

    explicit FileDialog(Mode mode);

    // Filter in the form "Description (*.ext)|*.ext|All File|*.*": pairs of
    // a shown name and its patterns, separated by "|".
    void setFilter(const QString &filter) { m_filter = filter; }
    // Added to a typed file name that has no extension.
    void setDefaultExt(const QString &ext) { m_defaultExt = ext; }

    // The kept path: empty before the first choice.
    QString fileName() const { return m_fileName; }
    void setFileName(const QString &path) { m_fileName = path; }

    // Shows the dialog modally over parent. True when the user chose a file;
    // fileName() is then the chosen full path.
    bool execute(QWidget *parent);

    // The object name the dialog widget carries while it is shown, so that
    // scripts and tests can find it among the application's windows.
    static constexpr const char *WidgetName = "VidomiraFileDialog";

private:
    Mode m_mode;
    QString m_filter;
    QString m_defaultExt;
    QString m_fileName;
};

// The open command's dialog: the chosen file need not exist.
class OpenDialog : public FileDialog
{
public:
    OpenDialog() : FileDialog(Mode::Open) {}
};

// The save command's dialog: choosing an existing file replaces it without
// a question.
class SaveDialog : public FileDialog
{
public:
    SaveDialog() : FileDialog(Mode::Save) {}
};
