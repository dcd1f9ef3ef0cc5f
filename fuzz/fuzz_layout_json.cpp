// The calibration table's layout file (Templates/DADO_calibration.json) through the JSON mapper: the file
// is outside input, edited by hand on the production site.
//
// Input: the bytes as the file's text, read as each of the three layout classes and, through the file
// reader, from a file holding them.

#include "FuzzSupport.h"

#include "JsonMapper.h"
#include "Model_DADO_CA.h"

#include <QFile>
#include <QString>

#include <cmath>

namespace {

using fuzzing::check;
using Model_DADO_CA::TChannelRangesClass;
using Model_DADO_CA::TTablesClass;

bool finite(const QList<double>& values)
{
    for (const double v : values) {
        if (!std::isfinite(v))
            return false;
    }
    return true;
}

bool finite(const TORNACAClass& layout)
{
    for (const TTablesClass& table : layout.FTables) {
        for (const TChannelRangesClass& r : table.FChannelRanges) {
            if (!finite(r.FACP) || !finite(r.FCalibrationNew) || !finite(r.FCalibrationOld) ||
                !finite(r.FDots))
                return false;
        }
    }
    return true;
}

// What was read writes out as text that reads back the same.
template <typename T> void roundTrip(const T& value)
{
    QString error;
    const std::optional<T> again = T::FromJsonString(value.ToJsonString(), &error);
    check(again.has_value(), "written text that does not read back");
    check(*again == value, "written text that reads back different");
}

void readAs(const QByteArray& bytes)
{
    QString reason;
    const std::optional<TORNACAClass> layout = TORNACAClass::FromJsonBytes(bytes, &reason);
    if (!layout)
        check(!reason.isEmpty(), "a refusal without a reason");
    else if (finite(*layout))
        roundTrip(*layout);

    QString error;

    const QString text = QString::fromUtf8(bytes);
    if (const auto table = TTablesClass::FromJsonString(text, &error)) {
        bool ok = true;
        for (const TChannelRangesClass& r : table->FChannelRanges)
            ok = ok && finite(r.FACP) && finite(r.FCalibrationNew) && finite(r.FCalibrationOld) &&
                 finite(r.FDots);
        if (ok)
            roundTrip(*table);
    }
    if (const auto range = TChannelRangesClass::FromJsonString(text, &error)) {
        if (finite(range->FACP) && finite(range->FCalibrationNew) && finite(range->FCalibrationOld) &&
            finite(range->FDots))
            roundTrip(*range);
    }

    // The file reader says the same as the text reader.
    const QString path = fuzzing::tempDir().filePath(QStringLiteral("DADO_calibration.json"));
    QFile file(path);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the temporary file");
    file.write(bytes);
    file.close();
    QString fileError;
    const std::optional<TORNACAClass> fromFile = readCalibrationLayout(path, &fileError);
    check(fromFile.has_value() == layout.has_value(), "the file reader and the text reader disagree");
    if (fromFile)
        check(*fromFile == *layout, "the file reader read something else");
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
