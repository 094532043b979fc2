// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/desktop/application_title.h"

#include <QCoreApplication>
#include <QFileInfo>

// Derives the caption from the executable's path, so renaming the executable changes it.
QString titleFromExecutableName(const QString &fileName)
{
    QString name = QFileInfo(fileName).fileName();
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    // "/opt/viDEO.x.bin" ends as "video": the first character keeps its case.
    return name.left(1) + name.mid(1).toLower();
}

QString applicationTitle()
{
    return titleFromExecutableName(QCoreApplication::applicationFilePath());
}
