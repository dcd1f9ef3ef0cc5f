#pragma once
// What the IPP recording options dialog and the time points dialog decide without widgets: the remark
// limits, the size of an IPP recording against the device's free memory, the option record a confirmed
// dialog gives, and the checks and row names of the six time points. The command line shares it.

#include "Model_ModeIPP.h"
#include "Model_ObjectOptions.h"

#include <QList>
#include <QString>

namespace IppDialogsLogic {

// ---- recording options ----

// ANSI bytes of the object name (remark0) and of the comment (remark1).
inline constexpr int kObjectNameLimit = 48;
inline constexpr int kCommentLimit = 22;

// The sum of the character counts of all texts in the sample series (0 for an empty one).
qint64 lenMeasures(const TModeIPPData& data);
// Recording size in bytes: 363 + the character counts of the two trimmed remarks + lenMeasures.
qint64 estimateSize(const QString& remark0, const QString& remark1, qint64 lenMeasures);
// Whether the estimate reaches the free memory (ask before going on).
bool needsMemoryQuestion(qint64 estimate, qint64 freeBytes);
// "Недостаточно места во внутренней энергонезависимой памяти прибора!\r\nВы желаете продолжить?"
QString memoryQuestionText();

// The record of a confirmed dialog: remark0, remark1 and the position in degrees; everything else
// keeps the record's defaults.
TObjectOptions buildOptions(const QString& remark0, const QString& remark1, double latitude,
                            double longitude);

// ---- time points ----

inline constexpr int kTempDotCount = 6;
inline constexpr int kTempDotMin = 0, kTempDotMax = 60000, kTempDotStep = 50;

// "Значение должно быть кратно 50!"
QString notMultipleText();
// "Значение должно быть в пределах от 0 до 60000!"
QString outOfRangeText();

// Empty when every value can be written; else the message of the first offending row, whose index
// goes to *badIndex (-1 when all are good): outOfRangeText() for a value outside 0..60000,
// notMultipleText() for one that is not a multiple of 50.
QString checkTempDots(const QList<int>& values, int* badIndex = nullptr);
// The name of a row: "Uпп[200]", or "Uпп[-]" when dots has no value at index.
QString tempDotName(const QList<int>& dots, int index);
// The value a row shows: the time point, or 0 when dots has none at index.
int tempDotValue(const QList<int>& dots, int index);

} // namespace IppDialogsLogic
