// cmake --install puts the program, its menu entry and its icons where a
// desktop finds them, and the entry passes desktop-file-validate.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The keys of the [Desktop Entry] group.
QMap<QString, QString> readEntry(const QString &path)
{
    QMap<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'['))
            inGroup = line == QLatin1String("[Desktop Entry]");
        else if (inGroup && line.contains(u'=') && !line.startsWith(u'#'))
            keys.insert(line.section(u'=', 0, 0).trimmed(), line.section(u'=', 1).trimmed());
    }
    return keys;
}

// Runs a program to its end; its exit code, with its output in output.
int run(const QString &program, const QStringList &arguments, QString *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000)) {
        *output = program + QStringLiteral(" did not finish: ") + process.errorString();
        return -1;
    }
    *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace

class TestDesktopEntry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void entriesValidate();
    void installedEntryOpensTheInstalledProgram();
    void iconsInEverySize();

private:
    QTemporaryDir m_prefix;
    QString m_entry;
};

void TestDesktopEntry::initTestCase()
{
    QVERIFY(m_prefix.isValid());
    QString output;
    const int code = run(QStringLiteral(CMAKE_COMMAND),
                         {"--install", QStringLiteral(BUILD_DIR), "--prefix", m_prefix.path()}, &output);
    QVERIFY2(code == 0, qPrintable(output));
    m_entry = m_prefix.filePath(QStringLiteral("share/applications/vidomira.desktop"));
    QVERIFY2(QFileInfo::exists(m_entry), qPrintable(output));
}

void TestDesktopEntry::entriesValidate()
{
    for (const QString &entry : {QStringLiteral(SOURCE_ENTRY), m_entry}) {
        QString output;
        const int code = run(QStringLiteral(DESKTOP_FILE_VALIDATE), {entry}, &output);
        QVERIFY2(code == 0, qPrintable(output));
        QVERIFY2(!output.contains(QStringLiteral("error")) && !output.contains(QStringLiteral("warning")),
                 qPrintable(output));
    }
}

void TestDesktopEntry::installedEntryOpensTheInstalledProgram()
{
    const QMap<QString, QString> keys = readEntry(m_entry);
    QCOMPARE(keys.value("Type"), QStringLiteral("Application"));
    QCOMPARE(keys.value("Name"), QStringLiteral("Vidomira"));
    QVERIFY(!keys.value("Comment").isEmpty());
    QVERIFY(keys.value("Categories").split(u';').contains(QStringLiteral("Video")));

    // Exec names the installed program, found on the prefix's bin folder.
    const QString program = keys.value("Exec").section(u' ', 0, 0);
    const QFileInfo installed(m_prefix.filePath(QStringLiteral("bin/") + program));
    QVERIFY2(installed.isFile() && installed.isExecutable(), qPrintable(installed.filePath()));

    // AVI, the type the open dialog lists first, and the other common ones.
    const QStringList types = keys.value("MimeType").split(u';', Qt::SkipEmptyParts);
    for (const char *type : {"video/x-msvideo", "video/mp4", "video/x-matroska", "video/webm", "video/quicktime"})
        QVERIFY2(types.contains(QLatin1String(type)), type);
    for (const QString &type : types)
        QVERIFY2(type.startsWith(QLatin1String("video/")), qPrintable(type));

    // Icon names an icon of the hicolor theme, not a path.
    QCOMPARE(keys.value("Icon"), QStringLiteral("vidomira"));
}

void TestDesktopEntry::iconsInEverySize()
{
    for (int size : {32, 48, 64, 128, 256}) {
        const QString path = m_prefix.filePath(
            QStringLiteral("share/icons/hicolor/%1x%1/apps/vidomira.png").arg(size));
        const QImage icon(path);
        QVERIFY2(!icon.isNull(), qPrintable(path));
        QCOMPARE(icon.size(), QSize(size, size));
        QVERIFY(icon.hasAlphaChannel());
    }
    // The 32-pixel one is the window's own icon.
    QCOMPARE(QImage(m_prefix.filePath(QStringLiteral("share/icons/hicolor/32x32/apps/vidomira.png"))),
             QImage(QStringLiteral(SOURCE_ICON)));
}

QTEST_GUILESS_MAIN(TestDesktopEntry)
#include "test_desktop_entry.moc"
