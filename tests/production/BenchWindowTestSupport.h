#pragma once
// What the tests of the bench windows (calibration and checks) share: a program folder of their own for
// each case, a scripted prompter for the windows' boxes, the in-process emulator with the bench's
// instruments under a name of this run's own, files written for a case, and a window shown until it has
// read its file.

#include "DadoEmulator.h"
#include "EmulatorPort.h"
#include "Prompter.h"
#include "SettingsStorage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace BenchWindowTest {

// The emulated device's port name.
inline const QString kEmulator = QStringLiteral("EMULATOR");

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

inline QStringList askedTexts(const ScriptedPrompter& prompter)
{
    QStringList texts;
    for (const auto& q : prompter.asked())
        texts << q.text;
    return texts;
}

// Shows the window and waits until it has read its file (its options read, its timer running); null
// when it never does.
template <class Window> std::unique_ptr<Window> shown(std::unique_ptr<Window> window)
{
    window->show();
    if (!QTest::qWaitFor([&] { return window->Timer1->isActive(); }, 5000))
        return nullptr;
    return window;
}

// The test object's base: the temporary program folder of the current case and the prompter.
class Fixture : public QObject
{
protected:
    std::unique_ptr<QTemporaryDir> m_dir;
    ScriptedPrompter m_prompter;
    std::unique_ptr<PrompterScope> m_scope;

    QString optionsFile() const { return m_dir->filePath(QStringLiteral("Config/Options.ini")); }

    // Once for the test object: the prompter answers the windows' boxes; the bench's instruments reach the
    // in-process emulator under benchPrefix and this process's id.
    void setUpObject(const QByteArray& benchPrefix)
    {
        m_scope = std::make_unique<PrompterScope>(&m_prompter);
        qputenv("ZORIVURID_BENCH", benchPrefix + QByteArray::number(QCoreApplication::applicationPid()));
        DadoEmulator::installPort();
    }

    // Before each case: a new program folder, no questions asked yet (0 answers the unscripted ones), and
    // the emulated device as it comes.
    void setUpCase()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        TRDX::ConfigFolders folders;
        folders.programFolder = m_dir->path();
        folders.userConfigFolder = m_dir->filePath(QStringLiteral("user"));
        TSettingsPaths::setFolders(folders);
        m_prompter.clear();
        m_prompter.setDefaultAnswer(0);
        EmulatorHost::instance()->run([](DadoEmulator& e) { e.state() = DadoDeviceState(); });
    }

    void tearDownCase() { TSettingsPaths::setFolders(TRDX::ConfigFolders()); }
};

} // namespace BenchWindowTest
