/*
 * Gives the windows one access point to settings paths, the instance guard and the serial ports.
 * The constructor publishes the object in a file-local pointer that instance() returns, and the
 * destructor withdraws it. The path and port methods keep no state and forward each call.
 */
#include "UnitDataModule.h"

#include <QCoreApplication>

#include "DevicePorts.h"

namespace {

TDataModule1* dataModule = nullptr;

} // namespace

TDataModule1::TDataModule1(QObject* parent) : QObject(parent)
{
    const QString name = QCoreApplication::applicationName();
    // Owned through the parent link, so the guard is destroyed together with this module.
    m_instances = new TSingleInstance(name.isEmpty() ? QStringLiteral("Zorivurid") : name, this);
    dataModule = this;
}

TDataModule1::~TDataModule1()
{
    // Clears the pointer only while it still names this object, so a module created later stays
    // registered.
    if (dataModule == this)
        dataModule = nullptr;
}

TDataModule1* TDataModule1::instance()
{
    return dataModule;
}

QString TDataModule1::CurrentUserEx() const
{
    return TSettingsPaths::CurrentUserEx();
}

QString TDataModule1::ConfigPath() const
{
    return TSettingsPaths::userConfigPath();
}

QString TDataModule1::SettingsFileName(const QString& FileName) const
{
    return TSettingsPaths::windowFile(FileName);
}

QString TDataModule1::OptionsFileName() const
{
    return TSettingsPaths::optionsFile();
}

QString TDataModule1::FrameComFileName() const
{
    return TSettingsPaths::frameComFile();
}

void TDataModule1::SettingsLoad(const QString& FileName, TPropertyStorage& storage)
{
    // The name must be set first, because restore() works on the file the storage points at.
    storage.setFileName(SettingsFileName(FileName));
    storage.restore();
}

void TDataModule1::SettingsSave(TPropertyStorage&) {}

QStringList TDataModule1::FillListComPorts() const
{
    // The leading :: picks the free function; without it the method would call itself without end.
    return ::FillListComPorts();
}

QString TDataModule1::DMDetectNameOfComPortByVidPid() const
{
    return ::DMDetectNameOfComPortByVidPid();
}
