#pragma once
// The driver folder's plug-ins as a production window uses them: loading every library of the folder
// as calibrator and switch drivers, the calibrator choice list, and finding the calibrator that answers.

#include "Model_DLL.h"
#include "Model_DLLSwitch.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// The choice list's first item: no calibrator, the operator applies the values by hand. Shown through
// QCoreApplication::translate("InstrumentDrivers", kManualCalibratorText).
inline constexpr const char* kManualCalibratorText = QT_TRANSLATE_NOOP("InstrumentDrivers", "Ручная");

struct TInstrumentDrivers
{
    // The calibrators in load order; a window refers to one by its index here (-1: manual).
    std::vector<std::unique_ptr<TDLLClass>> ListDll;
    // The first library of the folder that exports the switch set; null when none.
    std::unique_ptr<TDLLSwitchClass> DLLSwitchClass;

    // "Ручная" (translated), then the calibrators' product names: item i + 1 is ListDll[i].
    QStringList choiceList() const;
    // ListDll's drivers, owned here.
    QList<TCalibratorDriver*> calibrators() const;
};

// The library files of the folder that LoadDrivers tries: "*.dll" on Windows, "*.so" elsewhere
// (versioned names such as "x.so.1" are not drivers), in the folder itself only, sorted by file name
// (UTF-16 code unit order), as absolute paths. Empty when the folder does not exist.
QStringList driverFiles(const QString& PathDLL);

// Loads every file of driverFiles(PathDLL): each one that binds the calibrator set becomes a calibrator,
// the first one that binds the switch set the switch (one file may be both). Files that do not load or
// lack exports are skipped silently. Call on the thread that will own the drivers.
TInstrumentDrivers LoadDrivers(const QString& PathDLL);

// The index of the first driver whose Connect answer (timeOutMs passed on) is, trimmed, not empty and
// does not contain "Error" in any letter case; -1 when none does. A driver that throws is skipped.
int DetectCalibrator(const QList<TCalibratorDriver*>& drivers, int timeOutMs);
