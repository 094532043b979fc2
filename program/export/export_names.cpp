// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/export/export_names.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

// One field: its name and, for {frame:06}, the width to pad to.
const QRegularExpression &fieldPattern()
{
    // Group 1 is the field, group 2 the digits after the required 0: "frame:06" gives "frame" and
    // "6", while "frame:6" does not match. A width on any of the four names matches here; walk
    // refuses it for all but frame.
    static const QRegularExpression field(QStringLiteral("^(name|frame|time|ext)(?::0(\\d{1,2}))?$"));
    return field;
}

// Walks the template: literal text and fields, in order. Gives the problem
// when there is one.
template<typename Literal, typename Field>
std::optional<QString> walk(const QString &nameTemplate, Literal literal, Field field)
{
    for (qsizetype i = 0; i < nameTemplate.size(); ++i) {
        const QChar c = nameTemplate[i];
        // Doubled braces are tested before single ones, else "{{" would be taken for the start of
        // a field. So "{{{frame}}}" for frame 37 gives "{37}".
        if (c == u'{' && i + 1 < nameTemplate.size() && nameTemplate[i + 1] == u'{') {
            literal(QStringLiteral("{"));
            ++i;
        } else if (c == u'}' && i + 1 < nameTemplate.size() && nameTemplate[i + 1] == u'}') {
            literal(QStringLiteral("}"));
            ++i;
        } else if (c == u'{') {
            const qsizetype close = nameTemplate.indexOf(u'}', i);
            if (close < 0)
                return QStringLiteral("a field opened with { is not closed with }");
            const QString inside = nameTemplate.mid(i + 1, close - i - 1);
            const QRegularExpressionMatch match = fieldPattern().match(inside);
            if (!match.hasMatch() || (!match.captured(2).isEmpty() && match.captured(1) != QLatin1String("frame")))
                return QStringLiteral("{%1} is no field: the fields are {name}, {frame}, {frame:06}, {time} and "
                                      "{ext}")
                    .arg(inside);
            field(match.captured(1), match.captured(2).isEmpty() ? 0 : match.captured(2).toInt());
            // Continues at the closing brace, which the loop's own step then passes over.
            i = close;
        } else if (c == u'}') {
            return QStringLiteral("a } closes no field (write }} for a brace)");
        } else {
            // Literal text arrives one character at a time, so a callback cannot look for longer
            // strings in it.
            literal(QString(c));
        }
    }
    return std::nullopt;
}

} // namespace

QString defaultNameTemplate()
{
    return QStringLiteral("{name}_{time}_f{frame}.{ext}");
}

QString defaultSheetNameTemplate()
{
    // Holds neither {frame} nor {time}, so nameTemplateProblem accepts it only with manyFiles
    // false.
    return QStringLiteral("{name}_sheet.{ext}");
}

std::optional<QString> nameTemplateProblem(const QString &nameTemplate, bool manyFiles)
{
    if (nameTemplate.isEmpty())
        return QStringLiteral("the name is empty");
    bool tellsApart = false;
    bool slash = false;
    // Both callbacks only collect flags. Slashes are looked for in the literal text, not in what
    // the fields will be replaced with; a null character is refused in the same way.
    const auto problem = walk(
        nameTemplate, [&](const QString &text) { slash = slash || text.contains(u'/') || text.contains(QChar(0)); },
        [&](const QString &field, int) {
            tellsApart = tellsApart || field == QLatin1String("frame") || field == QLatin1String("time");
        });
    // Comes before the flags are used: walk stops at the first problem, so they cover only the
    // part of the template before it.
    if (problem)
        return problem;
    if (slash)
        return QStringLiteral("a name holds no / (the folder is given with -o)");
    if (!tellsApart && manyFiles)
        return QStringLiteral("the name must hold {frame} or {time}, so that every frame gets a file of its own");
    return std::nullopt;
}

QString exportName(const QString &nameTemplate, const QString &videoPath, qint64 frame, double seconds,
                   PictureFormat format)
{
    QString name;
    // The result of walk is not looked at: with a malformed template, the name would simply end
    // where the problem begins. Callers therefore check with nameTemplateProblem first.
    walk(
        nameTemplate, [&](const QString &text) { name += text; },
        [&](const QString &field, int width) {
            // completeBaseName drops only the last extension: "my.clip.mp4" gives "my.clip". The
            // width is a minimum: with 6, frame 37 becomes 000037 and 1234567 stays whole. The
            // last branch can only be ext, as walk passes on no other field.
            if (field == QLatin1String("name"))
                name += QFileInfo(videoPath).completeBaseName();
            else if (field == QLatin1String("frame"))
                name += QStringLiteral("%1").arg(frame, width, 10, QLatin1Char('0'));
            else if (field == QLatin1String("time"))
                name += labelTime(seconds, u'-');
            else
                name += pictureSuffix(format);
        });
    return name;
}

PictureLabels exportLabels(const QString &videoPath, qint64 frame, double seconds)
{
    // The text is left for callers to set, as sheetLabels does for a contact sheet.
    PictureLabels labels;
    labels.sourceName = QFileInfo(videoPath).fileName();
    labels.frame = frame;
    labels.seconds = seconds;
    return labels;
}

namespace {

struct FormatFilter
{
    PictureFormat format;
    const char *filter;
};

// The order here is the order of the dialogs' list, and the first entry is what pictureFilter
// falls back to. A format without an entry would be listed nowhere and get the PNG filter.
constexpr FormatFilter FormatFilters[] = {
    {PictureFormat::Png, "PNG picture (*.png)"},
    {PictureFormat::Jpeg, "JPEG picture (*.jpg *.jpeg)"},
    {PictureFormat::WebP, "WebP picture, lossless (*.webp)"},
    {PictureFormat::Tiff, "TIFF picture (*.tiff *.tif)"},
    {PictureFormat::Bmp, "Bitmap (*.bmp)"},
};

} // namespace

QStringList pictureFilters()
{
    QStringList filters;
    for (const FormatFilter &entry : FormatFilters)
        filters << QString::fromLatin1(entry.filter);
    return filters;
}

QString pictureFilter(PictureFormat format)
{
    for (const FormatFilter &entry : FormatFilters)
        if (entry.format == format)
            return QString::fromLatin1(entry.filter);
    return QString::fromLatin1(FormatFilters[0].filter);
}

PictureFormat pictureFormatOfFilter(const QString &filter)
{
    // The whole entry has to match, case included, so the texts handed out by pictureFilters and
    // pictureFilter find their way back; a bare "*.jpg" gives PNG.
    for (const FormatFilter &entry : FormatFilters)
        if (filter == QLatin1String(entry.filter))
            return entry.format;
    return PictureFormat::Png;
}
