#pragma once
#include <QtGlobal>

// UTC seconds since 1970-01-01 at which this program was built (honours SOURCE_DATE_EPOCH).
qint64 buildEpochSeconds();
