/*
 * Turns a folder of plug-in libraries into the calibrators and the switch that a production window
 * works with. driverFiles() gives a sorted list of paths, and LoadDrivers() tries each path in
 * both roles. Position in ListDll then identifies a calibrator, so the choice list, calibrators()
 * and DetectCalibrator() all have to keep that order.
 */
#include "InstrumentDrivers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <exception>

QStringList TInstrumentDrivers::choiceList() const
{
    QStringList items{QCoreApplication::translate("InstrumentDrivers", kManualCalibratorText)};
    for (const auto& driver : ListDll)
        items << driver->ProductName();
    return items;
}

QList<TCalibratorDriver*> TInstrumentDrivers::calibrators() const
{
    QList<TCalibratorDriver*> list;
    list.reserve(qsizetype(ListDll.size()));
    for (const auto& driver : ListDll)
        list << driver.get();
    return list;
}

QStringList driverFiles(const QString& PathDLL)
{
    if (PathDLL.isEmpty())
        return {};
    const QDir dir(PathDLL);
    if (!dir.exists())
        return {};
#ifdef Q_OS_WIN
    const QStringList filters{QStringLiteral("*.dll")};
#else
    const QStringList filters{QStringLiteral("*.so")};
#endif
    QStringList names = dir.entryList(filters, QDir::Files, QDir::NoSort);
    // The listing's own order differs between systems and file systems: sort for a fixed load order.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    QStringList paths;
    paths.reserve(names.size());
    for (const QString& name : names)
        paths << dir.absoluteFilePath(name);
    return paths;
}

TInstrumentDrivers LoadDrivers(const QString& PathDLL)
{
    TInstrumentDrivers drivers;
    for (const QString& path : driverFiles(PathDLL)) {
        // A new object is made for each file and each role, so a failed IniLib() leaves nothing
        // behind in the result: the object is destroyed unless it is moved into drivers.
        auto calibrator = std::make_unique<TDLLClass>();
        if (calibrator->IniLib(path))
            drivers.ListDll.push_back(std::move(calibrator));
        if (!drivers.DLLSwitchClass) {
            auto switchDriver = std::make_unique<TDLLSwitchClass>();
            if (switchDriver->IniLib(path))
                drivers.DLLSwitchClass = std::move(switchDriver);
        }
    }
    return drivers;
}

int DetectCalibrator(const QList<TCalibratorDriver*>& drivers, int timeOutMs)
{
    for (qsizetype i = 0; i < drivers.size(); ++i) {
        // An empty entry is passed over but still counted, so the result stays an index into the
        // caller's list.
        if (!drivers[i])
            continue;
        try {
            // For example, " ERROR 5 " is trimmed and rejected, while "Model 1" ends the search
            // and later drivers are not asked to connect.
            const QString answer = drivers[i]->Connect(timeOutMs).trimmed();
            if (!answer.isEmpty() && !answer.contains(QLatin1String("Error"), Qt::CaseInsensitive))
                return int(i);
        } catch (...) {
            // A driver that fails is not the calibrator; try the next one.
        }
    }
    return -1;
}
