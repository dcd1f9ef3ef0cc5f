/*
 * Estimates the device memory a recording takes and checks time points before they are written.
 * lenMeasures feeds estimateSize, whose result goes to needsMemoryQuestion; memoryQuestionText is
 * the text for a true answer. checkTempDots picks between the two message functions, which fill in
 * the limits from the header. Nothing here keeps state or shows anything, so asking and display
 * stay with the caller.
 */
#include "IppDialogsLogic.h"

#include <QCoreApplication>

namespace IppDialogsLogic {

qint64 lenMeasures(const TModeIPPData& data)
{
    qint64 length = 0;
    for (const QString& sample : data.listData)
        length += sample.size();
    return length;
}

qint64 estimateSize(const QString& remark0, const QString& remark1, qint64 lenMeasures)
{
    // Outer spaces of the remarks cost nothing: "Obj " with an empty comment and 5000 sample
    // characters gives 363 + 3 + 0 + 5000 = 5366.
    return 363 + remark0.trimmed().size() + remark1.trimmed().size() + lenMeasures;
}

bool needsMemoryQuestion(qint64 estimate, qint64 freeBytes)
{
    // An exact fit already counts as too little: 5366 needed with 5366 free asks the question.
    return estimate >= freeBytes;
}

QString memoryQuestionText()
{
    return QCoreApplication::translate(
        "IppDialogsLogic",
        "Недостаточно места во внутренней энергонезависимой памяти прибора!\r\nВы желаете продолжить?");
}

TObjectOptions buildOptions(const QString& remark0, const QString& remark1, double latitude, double longitude)
{
    TObjectOptions options;
    options.setRemark0(remark0);
    options.setRemark1(remark1);
    options.setLatitude(latitude);
    options.setLongitude(longitude);
    return options;
}

QString notMultipleText()
{
    return QCoreApplication::translate("IppDialogsLogic", "Значение должно быть кратно %1!")
        .arg(kTempDotStep);
}

QString outOfRangeText()
{
    return QCoreApplication::translate("IppDialogsLogic", "Значение должно быть в пределах от %1 до %2!")
        .arg(kTempDotMin)
        .arg(kTempDotMax);
}

QString checkTempDots(const QList<int>& values, int* badIndex)
{
    for (int i = 0; i < values.size(); ++i) {
        const int value = values.at(i);
        // The range is tested before the step, so 60010, which breaks both rules, gets the range
        // message.
        QString message;
        if (value < kTempDotMin || value > kTempDotMax)
            message = outOfRangeText();
        else if (value % kTempDotStep != 0)
            message = notMultipleText();
        if (!message.isEmpty()) {
            if (badIndex)
                *badIndex = i;
            return message;
        }
    }
    if (badIndex)
        *badIndex = -1;
    return {};
}

QString tempDotName(const QList<int>& dots, int index)
{
    if (index < 0 || index >= dots.size())
        return QCoreApplication::translate("IppDialogsLogic", "Uпп[%1]").arg(QStringLiteral("-"));
    return QCoreApplication::translate("IppDialogsLogic", "Uпп[%1]").arg(dots.at(index));
}

int tempDotValue(const QList<int>& dots, int index)
{
    // 0 is also a valid time point, so it cannot tell a missing one; tempDotName can.
    return index >= 0 && index < dots.size() ? dots.at(index) : 0;
}

} // namespace IppDialogsLogic
