// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/desktop/file_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

namespace {

// Turns "Name (*.a)|*.a|All File|*.*" into Qt's name filters. Qt reads the
// patterns from the last parentheses of each entry, so every entry gets its
// patterns appended there and the dialog is told to hide them: the list shows
// the names exactly as given. "*.*" means every file, dotted or not.
QStringList nameFilters(const QString &filter)
{
    QStringList result;
    const QStringList parts = filter.split(u'|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString &pattern : patterns) {
            pattern = pattern.trimmed();
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
        }
        result << parts[i] + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return result;
}

} // namespace

FileDialog::FileDialog(Mode mode)
    : m_mode(mode)
{
}

bool FileDialog::execute(QWidget *parent)
{
    QFileDialog dialog(parent);
    dialog.setObjectName(WidgetName);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    if (m_mode == Mode::Open) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // The dialog does not insist that the file exists: the media device
        // reports a missing file itself.
        dialog.setFileMode(QFileDialog::AnyFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    }
    const QStringList filters = nameFilters(m_filter);
    dialog.setNameFilters(filters);
    if (!filters.isEmpty())
        dialog.selectNameFilter(filters.first());
    dialog.setDefaultSuffix(m_defaultExt);
    if (!m_fileName.isEmpty()) {
        const QFileInfo kept(m_fileName);
        dialog.setDirectory(kept.absolutePath());
        dialog.selectFile(kept.fileName());
    }

    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return false;
    m_fileName = QFileInfo(chosen.first()).absoluteFilePath();
    return true;
}
