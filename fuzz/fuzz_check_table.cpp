// The check files (Templates/DADO_check.json, DADO_board_check.json, DADO_input_board_check.json) through
// the JSON mapper and into the rows of a check: the files are outside input, edited by hand on the
// production site, and every row's texts are turned into numbers, judged and formatted.
//
// Input: the bytes as the file's text. What is read writes back the same; the rows are numbered and
// grouped as the file's tables and ranges; every getter of every row answers within bounds, judged as
// an ordinary point and as an input resistance point; the file reader agrees with the text reader.

#include "FuzzSupport.h"

#include "JsonMapper.h"
#include "Model_DADO.h"

#include <QFile>
#include <QString>

#include <cmath>

namespace {

using fuzzing::check;
using namespace Model_DADO;

// The longest result text: a double's integer digits, its sign, the point and the digits after it.
constexpr qsizetype MaxNumberText = 400;

bool finite(const TDotsClass& d)
{
    for (const double v : {d.FResultMax, d.FResultMin, d.FResultValue, d.FDispersion, d.FDeviation, d.FMID}) {
        if (!std::isfinite(v))
            return false;
    }
    return true;
}

bool finite(const TORNAClass& file)
{
    for (const TTablesClass& table : file.FTables) {
        for (const TChannelRangesClass& range : table.FChannelRanges) {
            for (const TDotsClass& d : range.FDots) {
                if (!finite(d))
                    return false;
            }
        }
    }
    return true;
}

void bounded(const QString& text, const char* what)
{
    check(text.size() <= MaxNumberText, what);
}

void judge(TDotsClass d, bool isInputR)
{
    const int colourBefore = d.FRangeColor;
    const QString mark = d.GetResultCompare(isInputR);
    check(d.ListMinMax.size() == 2 && !(d.ListMinMax.at(1) < d.ListMinMax.at(0)), "limits not sorted");
    if (mark.isEmpty()) {
        check(!d.hasResult(), "an empty mark for a point with a result");
        check(d.FRangeColor == colourBefore, "a point without a result changed its colour");
        return;
    }
    check(mark == QString(QChar(0x2713)) || mark == QLatin1String("X"), "an unknown mark");
    check(d.FResultCompare == (mark != QLatin1String("X")), "the mark and the decision differ");
    check(d.FRangeColor == kColorPass || d.FRangeColor == kColorFail || d.FRangeColor == kColorOnLimit,
          "an unknown colour");
    check(d.FRangeColorBool == (d.FRangeColor != kColorFail), "the colour flag and the colour differ");
}

void exercise(const TDotsClass& row)
{
    (void)row.getChannelName();
    (void)row.getRangeName();
    check(row.GetValue().startsWith(row.FValue), "the value text lost the value");
    for (const double v : {row.GetDot(), row.GetDotVoltSupport(), row.getPred()})
        check(std::isfinite(v), "a number from a text that is not finite");
    const QString measure = row.GetMeasure();
    check(measure.isEmpty() || measure == QLatin1String("V") || measure == QLatin1String("mV") ||
              measure == QLatin1String("A") || measure == QLatin1String("mA"),
          "an unknown unit");
    (void)TDotsClass::getMeasureStr(row.FChRange);
    check(row.getUorI() == QLatin1String(row.checkMeasureVolt() ? "U" : "I"), "voltage and current disagree");
    (void)row.getMeasureUnitCorrect();
    const int index = row.getIndex();
    check(index >= 0 && index <= 3, "a range index out of range");
    check(row.GetCHNumber() >= 0, "a negative channel number");
    (void)row.GetNumber();
    bounded(row.GetResultMin(), "a result text too long");
    bounded(row.GetResultMax(), "a result text too long");
    check(row.GetResultMaxMin().size() <= 2 * MaxNumberText + 3, "a result text too long");
    bounded(row.GetMID(), "a mean text too long");
    bounded(row.GetDispersion(), "a dispersion text too long");
    bounded(row.GetDeviation(), "a deviation text too long");
    for (const int i : {-1, 0, 1, 2, 3})
        (void)row.GetDeltaMinMax(i);
    for (const int i : {0, 1}) {
        for (const bool useConst : {true, false})
            bounded(row.GetDeltaRMinMax(i, useConst), "a limit text too long");
    }
    judge(row, false);
    judge(row, true);
}

void readAs(const QByteArray& bytes)
{
    QString reason;
    const std::optional<TORNAClass> checks = TORNAClass::FromJsonBytes(bytes, &reason);
    if (!checks) {
        check(!reason.isEmpty(), "a refusal without a reason");
    } else {
        if (finite(*checks)) {
            QString error;
            const auto again = TORNAClass::FromJsonString(checks->ToJsonString(), &error);
            check(again.has_value(), "written text that does not read back");
            check(*again == *checks, "written text that reads back different");
        }

        const TCheckRows rows = buildCheckRows(*checks);
        qsizetype points = 0;
        qsizetype ranges = 0;
        for (const TTablesClass& table : checks->FTables) {
            points += table.GetCountDC();
            ranges += table.FChannelRanges.size();
        }
        check(rows.rows.size() == points, "rows lost or added");
        check(rows.rowDC.size() == checks->FTables.size(), "a table boundary lost");
        check(rows.rowCH.size() == ranges, "a range boundary lost");
        check(rows.keys.size() == rows.keyTags.size(), "keys and tags differ");
        for (qsizetype i = 0; i < rows.rows.size(); ++i) {
            const TDotsClass& row = rows.rows.at(i);
            check(row.FNumber == i + 1, "rows numbered out of order");
            check(rows.keys.contains(TCheckRows::keyOf(row)), "a row without its key");
            exercise(row);
        }
    }

    // The table and point classes read on their own.
    QString error;
    const QString text = QString::fromUtf8(bytes);
    if (const auto table = TTablesClass::FromJsonString(text, &error)) {
        for (const TChannelRangesClass& range : table->FChannelRanges) {
            for (const TDotsClass& d : range.FDots)
                exercise(d);
        }
    }
    if (const auto d = TDotsClass::FromJsonString(text, &error)) {
        exercise(*d);
        if (finite(*d)) {
            const auto again = TDotsClass::FromJsonString(d->ToJsonString(), &error);
            check(again.has_value() && *again == *d, "a point that does not read back the same");
        }
    }

    // The file reader says the same as the text reader.
    const QString path = fuzzing::tempDir().filePath(QStringLiteral("DADO_check.json"));
    QFile file(path);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the temporary file");
    file.write(bytes);
    file.close();
    QString fileError;
    const std::optional<TORNAClass> fromFile = readCheckFile(path, &fileError);
    check(fromFile.has_value() == checks.has_value(), "the file reader and the text reader disagree");
    if (fromFile)
        check(*fromFile == *checks, "the file reader read something else");
    else
        check(fileError.endsWith(QStringLiteral(" is not valid: ") + reason),
              "the file reader gave another reason");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::application();
    if (size > size_t(JsonMapper::kMaxInputBytes))
        return 0;
    readAs(fuzzing::bytes(data, size));
    return 0;
}
