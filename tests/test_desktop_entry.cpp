// SPDX-License-Identifier: GPL-2.0-or-later
// cmake --install puts the program, its menu entry, its AppStream metadata,
// its icons and its manual page where a desktop, a software centre and man
// find them; each passes its own checker.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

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

// Runs a program to its end, with input on its standard input; its exit
// code, with its output in output.
int run(const QString &program, const QStringList &arguments, QString *output,
        const QByteArray &input = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        *output = program + QStringLiteral(" did not finish: ") + process.errorString();
        return -1;
    }
    *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The texts of the metadata's elements, each by its path from the root
// ("component/provides/mediatype"), and the attributes as "path@name".
QMultiMap<QString, QString> readMetadata(const QString &path)
{
    QMultiMap<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    QXmlStreamReader xml(&file);
    QStringList at;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            at.append(xml.name().toString());
            const QString where = at.join(u'/');
            for (const QXmlStreamAttribute &attribute : xml.attributes())
                values.insert(where + u'@' + attribute.name().toString(), attribute.value().toString());
        } else if (xml.isEndElement()) {
            at.removeLast();
        } else if (xml.isCharacters() && !xml.isWhitespace()) {
            values.insert(at.join(u'/'), xml.text().toString().trimmed());
        }
    }
    if (xml.hasError())
        values.insert(QStringLiteral("error"), xml.errorString());
    return values;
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
    void metadataValidates();
    void metadataTellsWhatTheProgramIs();
    void manualPageRendersWithoutWarnings();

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
    m_entry = m_prefix.filePath(QStringLiteral("share/applications/" VIDOMIRA_APP_ID ".desktop"));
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

    // Exec names the installed program, found on the prefix's bin folder,
    // and hands it the one file to open.
    const QString program = keys.value("Exec").section(u' ', 0, 0);
    const QFileInfo installed(m_prefix.filePath(QStringLiteral("bin/") + program));
    QVERIFY2(installed.isFile() && installed.isExecutable(), qPrintable(installed.filePath()));
    QCOMPARE(keys.value("Exec"), program + QStringLiteral(" %f"));
    // The windows' class is the program's name (test_command_line reads it
    // from a running program): the entry says so, so that docks match them.
    QCOMPARE(keys.value("StartupWMClass"), program);

    // AVI, the type the open dialog lists first, and the other common ones.
    const QStringList types = keys.value("MimeType").split(u';', Qt::SkipEmptyParts);
    for (const char *type : {"video/x-msvideo", "video/mp4", "video/x-matroska", "video/webm", "video/quicktime"})
        QVERIFY2(types.contains(QLatin1String(type)), type);
    for (const QString &type : types)
        QVERIFY2(type.startsWith(QLatin1String("video/")), qPrintable(type));

    // Icon names an icon of the hicolor theme, not a path: the one named
    // after the application id, as the entry itself is.
    QCOMPARE(keys.value("Icon"), QStringLiteral(VIDOMIRA_APP_ID));
}

void TestDesktopEntry::iconsInEverySize()
{
    const QString apps = m_prefix.filePath(QStringLiteral("share/icons/hicolor/%1/apps/" VIDOMIRA_APP_ID ".%2"));
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString path = apps.arg(QStringLiteral("%1x%1").arg(size), QStringLiteral("png"));
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        // The PNG header: 8 bits a channel, red, green, blue and alpha.
        const QByteArray header = file.read(26);
        QCOMPARE(header.mid(12, 4), QByteArray("IHDR"));
        QCOMPARE(int(header[24]), 8);
        QCOMPARE(int(header[25]), 6);
        const QImage icon(path);
        QCOMPARE(icon.size(), QSize(size, size));
        // Transparent in the corner, the picture in the middle.
        QCOMPARE(icon.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(icon.pixelColor(size * 3 / 4, size / 3).alpha(), 255);
    }
    // The drawing they are rendered from, for sizes in between: a square
    // SVG drawing that reads through to its end.
    QFile svg(apps.arg(QStringLiteral("scalable"), QStringLiteral("svg")));
    QVERIFY2(svg.open(QIODevice::ReadOnly), qPrintable(svg.fileName()));
    QXmlStreamReader drawing(&svg);
    QVERIFY(drawing.readNextStartElement());
    QCOMPARE(drawing.name(), QLatin1String("svg"));
    QCOMPARE(drawing.namespaceUri(), QLatin1String("http://www.w3.org/2000/svg"));
    const QStringList box = drawing.attributes().value(QLatin1String("viewBox")).toString().split(' ');
    QCOMPARE(box.size(), 4);
    QVERIFY(box[2].toDouble() > 0);
    QCOMPARE(box[2], box[3]);
    int drawn = 0;
    while (!drawing.atEnd()) {
        if (drawing.readNext() == QXmlStreamReader::StartElement)
            ++drawn;
    }
    QVERIFY2(!drawing.hasError(), qPrintable(drawing.errorString()));
    QVERIFY(drawn > 0);
    // The 32-pixel one is the window's own icon.
    QCOMPARE(QImage(apps.arg(QStringLiteral("32x32"), QStringLiteral("png"))).convertToFormat(QImage::Format_ARGB32),
             QImage(QStringLiteral(":/vidomira.png")).convertToFormat(QImage::Format_ARGB32));
}

void TestDesktopEntry::metadataValidates()
{
    const QString metadata = m_prefix.filePath(QStringLiteral("share/metainfo/" VIDOMIRA_APP_ID ".metainfo.xml"));
    QVERIFY2(QFileInfo::exists(metadata), qPrintable(metadata));
    QString output;
    const int code = run(QStringLiteral(APPSTREAMCLI), {"validate", "--no-net", "--no-color", metadata}, &output);
    QVERIFY2(code == 0, qPrintable(output));
}

void TestDesktopEntry::metadataTellsWhatTheProgramIs()
{
    const QMultiMap<QString, QString> values =
        readMetadata(m_prefix.filePath(QStringLiteral("share/metainfo/" VIDOMIRA_APP_ID ".metainfo.xml")));
    QVERIFY2(!values.contains("error"), qPrintable(values.value("error")));
    QCOMPARE(values.value("component/id"), QStringLiteral(VIDOMIRA_APP_ID));
    QCOMPARE(values.value("component/launchable"), QStringLiteral(VIDOMIRA_APP_ID ".desktop"));
    QCOMPARE(values.value("component/project_license"), QStringLiteral("GPL-2.0-or-later"));
    QCOMPARE(values.value("component/releases/release@version"), QStringLiteral(VIDOMIRA_VERSION));
    QCOMPARE(values.value("component/releases/release@date"), QStringLiteral(VIDOMIRA_RELEASE_DATE));
    QCOMPARE(values.value("component/releases/release/description/p"), QStringLiteral(VIDOMIRA_RELEASE_NOTE));
    // Where to read the sources and where to report a bug.
    const QStringList urlTypes = values.values("component/url@type");
    const QStringList urls = values.values("component/url");
    QCOMPARE(urls.size(), urlTypes.size());
    QCOMPARE(urls.value(urlTypes.indexOf("bugtracker")), QStringLiteral(VIDOMIRA_BUGS_URL));
    QCOMPARE(urls.value(urlTypes.indexOf("vcs-browser")), QStringLiteral(VIDOMIRA_SOURCE_URL));
    QCOMPARE(values.value("component/provides/binary"), QStringLiteral("vidomira"));

    // The media types are the desktop entry's, in its order.
    const QStringList types = values.values("component/provides/mediatype");
    QStringList listed = readEntry(m_entry).value("MimeType").split(u';', Qt::SkipEmptyParts);
    std::reverse(listed.begin(), listed.end()); // QMultiMap gives the last inserted first
    QCOMPARE(types, listed);

    // The screenshot is the project's own, at its size.
    const QImage screenshot(QStringLiteral(SOURCE_SCREENSHOT));
    QVERIFY(!screenshot.isNull());
    QCOMPARE(values.value("component/screenshots/screenshot/image@width").toInt(), screenshot.width());
    QCOMPARE(values.value("component/screenshots/screenshot/image@height").toInt(), screenshot.height());
}

// groff -ww warns of everything it would otherwise pass over silently.
void TestDesktopEntry::manualPageRendersWithoutWarnings()
{
    QFile installed(m_prefix.filePath(QStringLiteral("share/man/man1/vidomira.1.gz")));
    QVERIFY2(installed.open(QIODevice::ReadOnly), qPrintable(installed.fileName()));
    QFile source(QStringLiteral(BUILT_MAN_PAGE));
    QVERIFY(source.open(QIODevice::ReadOnly));
    // The installed page is the one built, compressed.
    QString unpacked;
    QCOMPARE(run(QStringLiteral("gzip"), {"-d", "-c", installed.fileName()}, &unpacked), 0);
    const QByteArray page = source.readAll();
    QCOMPARE(unpacked.toUtf8(), page);

    QProcess groff;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    groff.setProcessEnvironment(environment);
    groff.start(QStringLiteral(GROFF), {"-ww", "-man", "-Tutf8", "-P", "-cbou"});
    groff.write(page);
    groff.closeWriteChannel();
    QVERIFY(groff.waitForFinished(60000));
    const QString warnings = QString::fromLocal8Bit(groff.readAllStandardError());
    const QString rendered = QString::fromUtf8(groff.readAllStandardOutput());
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings));
    QCOMPARE(groff.exitCode(), 0);
    // The command line, the keys, the files (the sound's name as it is
    // written), every exit code and where bugs go.
    for (const char *text : {"Vidomira " VIDOMIRA_VERSION, VIDOMIRA_RELEASE_DATE, "vidomira [FILE]", "--help", "--version",
                             "KEYS", "Home", "Ctrl+C", "Alt+B", "FILES", "c:\\windows\\media\\office97\\ricochet.wav",
                             "BMP", "EXIT STATUS", "DISPLAY", "qt6-wayland", "BUGS", VIDOMIRA_BUGS_URL, "SEE ALSO"})
        QVERIFY2(rendered.contains(QLatin1String(text)), text);
    const QString exitStatus = rendered.section(QStringLiteral("EXIT STATUS"), 1).section(QStringLiteral("\nBUGS"), 0, 0);
    for (const char *code : {"0", "2", "3"})
        QVERIFY2(exitStatus.contains(QRegularExpression(QStringLiteral("^\\s+%1\\s").arg(QLatin1String(code)),
                                                        QRegularExpression::MultilineOption)),
                 code);
}

QTEST_GUILESS_MAIN(TestDesktopEntry)
#include "test_desktop_entry.moc"
