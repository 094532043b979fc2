// SPDX-License-Identifier: GPL-2.0-or-later
// The program's checks of what its engine process answers in the export
// role, field by field: a table of answers, scene cut lists and
// descriptions, each well formed or refused with its reason.

#include "protocol/export_messages.h"

#include <QtTest>
#include <cstring>
#include <limits>
#include <vector>

using namespace ExportMessages;

namespace {

// A Done answer that passes checkAnswer as it stands. Rows that expect a refusal copy it and spoil
// one field, so the reason can only come from that field.
Answer picture()
{
    Answer answer{};
    answer.outcome = std::uint32_t(Outcome::Done);
    answer.width = 320;
    answer.height = 240;
    answer.layout = std::uint32_t(Layout::Rgb24);
    answer.stride = std::uint32_t(strideOf(320, 3));
    answer.frame = 5;
    answer.frameCount = 40;
    answer.bitDepth = 8;
    return answer;
}

Description description(const char *codec)
{
    Description described{};
    // Copies the name without its closing zero. The terminator comes from the zeroed struct, so a
    // name that fills the whole field would end up unterminated.
    std::memcpy(described.codec, codec, std::min(std::strlen(codec), sizeof described.codec));
    described.rateNumerator = 25;
    described.rateDenominator = 1;
    described.duration = 8.0;
    return described;
}

} // namespace

// The test table stores its columns through Qt's meta-type system. The macro has to stand at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(Description)

class TestExportMessages : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void cuts_data();
    void cuts();
    void descriptions_data();
    void descriptions();
};

void TestExportMessages::answers_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QString>("refused"); // empty: well formed
    QTest::newRow("a picture") << picture() << "";
    Answer answer = picture();
    answer.outcome = 8;
    QTest::newRow("unknown outcome") << answer << "unknown outcome";
    answer = Answer{};
    // Everything but the outcome stays zero, so a superseded answer passes without a picture's
    // size, layout or stride.
    answer.outcome = std::uint32_t(Outcome::Superseded);
    QTest::newRow("a Prepare given up") << answer << "";
    answer = picture();
    // A longer row is refused too: the stride has to match exactly, not just be large enough.
    answer.stride += 64;
    QTest::newRow("stride not the picture's") << answer << "row length does not match the picture";
    answer = picture();
    // Frames count from 0, so with a frameCount of 40 the last one accepted is 39.
    answer.frame = 40;
    QTest::newRow("frame past the count") << answer << "frame out of range";
    answer = Answer{};
    answer.items = 3;
    QTest::newRow("cuts, no picture") << answer << "";
    // One more than the number of whole 64-bit cuts that fit in PictureBytes. The rest of the
    // answer is still the accepted one from the row before.
    answer.items = std::uint32_t(PictureBytes / sizeof(std::int64_t) + 1);
    QTest::newRow("more cuts than the memory holds") << answer << "too many items";
    answer = Answer{};
    answer.outcome = std::uint32_t(Outcome::Working);
    // checkAnswer lets this through, so code that reads the frame of a Working answer must check
    // its range itself.
    answer.frame = -5;
    QTest::newRow("working: its frame is checked where it is used") << answer << "";
}

void TestExportMessages::answers()
{
    QFETCH(Answer, answer);
    QFETCH(QString, refused);
    // A null reason becomes a null QString, which compares equal to the empty text of the
    // well-formed rows.
    QCOMPARE(QString::fromLatin1(checkAnswer(answer)), refused);
}

void TestExportMessages::cuts_data()
{
    QTest::addColumn<QList<qint64>>("cuts");
    QTest::addColumn<bool>("wellFormed");
    // Cuts of frames 10 to 100.
    QTest::newRow("none") << QList<qint64>{} << true;
    // The range is open at its start and closed at its end: 11 and 100 pass, while 10 and 101 are
    // refused below.
    QTest::newRow("in order, the last at the range's end") << QList<qint64>{11, 40, 100} << true;
    QTest::newRow("at the range's first frame") << QList<qint64>{10, 40} << false;
    QTest::newRow("before the range") << QList<qint64>{3} << false;
    QTest::newRow("past the range") << QList<qint64>{40, 101} << false;
    QTest::newRow("out of order") << QList<qint64>{40, 30} << false;
    QTest::newRow("twice") << QList<qint64>{40, 40} << false;
    // The smallest 64-bit value, on which a check that subtracts could overflow.
    QTest::newRow("negative") << QList<qint64>{std::numeric_limits<qint64>::min()} << false;
}

void TestExportMessages::cuts()
{
    QFETCH(QList<qint64>, cuts);
    QFETCH(bool, wellFormed);
    // qint64 and std::int64_t can be different types of the same width, so the values are copied
    // rather than the pointer cast.
    const std::vector<std::int64_t> list(cuts.begin(), cuts.end());
    QCOMPARE(checkCuts(list.data(), list.size(), 10, 100) == nullptr, wellFormed);
}

void TestExportMessages::descriptions_data()
{
    QTest::addColumn<Description>("described");
    QTest::addColumn<QString>("refused");
    QTest::newRow("h264 (High)") << description("h264 (High)") << "";
    QTest::newRow("empty codec") << description("") << "codec name empty or unterminated";
    Description described = description("h264");
    // Overwrites every byte, the terminator included.
    std::memset(described.codec, 'x', sizeof described.codec);
    QTest::newRow("unterminated") << described << "codec name empty or unterminated";
    QTest::newRow("a control character") << description("h2\n64") << "codec name not printable";
    QTest::newRow("not ASCII") << description("h\xc3\xa9vc") << "codec name not printable";
    described = description("h264");
    described.rateDenominator = 0;
    QTest::newRow("rate over 0") << described << "frame rate out of range";
    described = description("h264");
    described.rateNumerator = -25;
    QTest::newRow("negative rate") << described << "frame rate out of range";
    described = description("h264");
    // A numerator of 0 over a valid denominator passes as unknown, whereas a denominator of 0 is
    // refused.
    described.rateNumerator = 0;
    QTest::newRow("rate not known") << described << "";
    described = description("h264");
    // NaN compares false with every bound, so a test for duration < 0 alone would miss it.
    described.duration = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("duration not a number") << described << "duration out of range";
    described.duration = -1;
    QTest::newRow("negative duration") << described << "duration out of range";
}

void TestExportMessages::descriptions()
{
    QFETCH(Description, described);
    QFETCH(QString, refused);
    QCOMPARE(QString::fromLatin1(checkDescription(described)), refused);
}

// No application object is created; the checks work on plain values and need no event loop.
QTEST_APPLESS_MAIN(TestExportMessages)
#include "test_export_messages.moc"
