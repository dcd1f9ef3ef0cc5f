/*
 * Chooses the interface language and puts the matching translators into the running application. A
 * stored choice or a list of locale names is reduced to a language code, which the caller passes
 * to install(). That call replaces the translators of the previous one and records the outcome in
 * g_current, which current() returns. Storing a choice does not change the running interface;
 * install() has to be called for that.
 */
#include "UiLanguage.h"

#include "SettingsStorage.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>

Q_LOGGING_CATEGORY(lcLanguage, "zorivurid.language")

namespace UiLanguage {

namespace {

const QString kSection = QStringLiteral("Interface");
const QString kKey = QStringLiteral("Language");
QString g_current = QString::fromLatin1(kRussian);

QString interfaceFile()
{
    return TSettingsPaths::userConfigPath() + QStringLiteral("Interface.ini");
}

// Cuts a locale name down to its lower-case language part: "ru-RU" and "ru_RU" both give "ru", "C"
// gives "c".
QString primary(const QString& uiLanguage)
{
    return uiLanguage.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
}

// The translators this module installed, replaced on the next install().
QList<QTranslator*>& installed()
{
    static QList<QTranslator*> list;
    return list;
}

} // namespace

// The order of the list decides: {"de-DE", "ru-RU", "en-US"} skips German and returns Russian at
// the second entry. An empty list gives Russian, unlike a non-empty list without a match.
QString fromUiLanguages(const QStringList& uiLanguages)
{
    static const QStringList russianReaders = {QStringLiteral("ru"), QStringLiteral("uk"),
                                               QStringLiteral("be"), QStringLiteral("kk")};
    for (const QString& entry : uiLanguages) {
        const QString p = primary(entry);
        if (p == QLatin1String("c") || p == QLatin1String("posix") || russianReaders.contains(p))
            return QString::fromLatin1(kRussian);
        if (p == QLatin1String("en"))
            return QString::fromLatin1(kEnglish);
    }
    return uiLanguages.isEmpty() ? QString::fromLatin1(kRussian) : QString::fromLatin1(kEnglish);
}

QString languageFor(Choice choice, const QStringList& systemUiLanguages)
{
    switch (choice) {
    case Choice::Russian:
        return QString::fromLatin1(kRussian);
    case Choice::English:
        return QString::fromLatin1(kEnglish);
    case Choice::System:
        break;
    }
    return fromUiLanguages(systemUiLanguages);
}

QStringList systemUiLanguages()
{
    return QLocale::system().uiLanguages();
}

QString choiceKey(Choice choice)
{
    switch (choice) {
    case Choice::Russian:
        return QString::fromLatin1(kRussian);
    case Choice::English:
        return QString::fromLatin1(kEnglish);
    case Choice::System:
        break;
    }
    return QStringLiteral("system");
}

// Blanks and letter case are ignored, so " EN " is English. "system" has no test of its own: like
// an empty or unknown text it ends at the last return.
Choice choiceFromKey(const QString& key)
{
    const QString k = key.trimmed().toLower();
    if (k == QLatin1String(kRussian))
        return Choice::Russian;
    if (k == QLatin1String(kEnglish))
        return Choice::English;
    return Choice::System;
}

Choice storedChoice()
{
    TIniSettings ini(interfaceFile(), kSection);
    return choiceFromKey(ini.readString(kKey, QString()));
}

bool storeChoice(Choice choice)
{
    TIniSettings ini(interfaceFile(), kSection);
    // Choice::System is written out as "system", replacing an earlier language; the key is not
    // removed.
    ini.writeString(kKey, choiceKey(choice));
    return ini.flush();
}

QStringList translationFolders()
{
    // applicationDirPath() needs an application object, so without one the current folder stands
    // in.
    const QString exe =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return {QDir(exe).filePath(QStringLiteral("translations")),
            QDir::cleanPath(QDir(exe).filePath(QStringLiteral("../share/zorivurid/translations")))};
}

bool install(const QString& language, QString* error, const QStringList& folders, const QString& qtFolder)
{
    QCoreApplication* app = QCoreApplication::instance();
    // The old translators go before a new one is loaded, or their texts could stay in effect
    // beside the new language.
    for (QTranslator* t : installed()) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
    installed().clear();
    // Russian is the state without a translator, so g_current is right even if the load below
    // fails.
    g_current = QString::fromLatin1(kRussian);

    bool ok = true;
    if (language != QLatin1String(kRussian)) {
        auto own = new QTranslator(app);
        const QStringList where = folders.isEmpty() ? translationFolders() : folders;
        bool loaded = false;
        for (const QString& folder : where) {
            if (own->load(QStringLiteral("zorivurid_") + language, folder)) {
                loaded = true;
                break;
            }
        }
        if (loaded) {
            QCoreApplication::installTranslator(own);
            installed().append(own);
            g_current = language;
        } else {
            delete own;
            ok = false;
            if (error) {
                *error = QStringLiteral("The translation zorivurid_%1.qm was not found in %2")
                             .arg(language, where.join(QStringLiteral(", ")));
            }
            qCWarning(lcLanguage).noquote()
                << "The translation zorivurid_" + language + ".qm was not found in"
                << where.join(QStringLiteral(", ")) << "- the interface stays Russian";
        }
    }

    // Qt's own texts (standard buttons, file dialogs) in the language the interface ended up in.
    const QString qtWhere =
        qtFolder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : qtFolder;
    // Qt's own texts are English in its code, so English needs no file. g_current is tested, not
    // language: when "en" was asked for but its file is missing, qtbase_ru is loaded to match the
    // Russian interface, and the call still returns false.
    if (g_current != QLatin1String(kEnglish)) {
        auto qt = new QTranslator(app);
        if (qt->load(QStringLiteral("qtbase_") + g_current, qtWhere)) {
            QCoreApplication::installTranslator(qt);
            installed().append(qt);
        } else {
            delete qt;
            qCInfo(lcLanguage).noquote() << "Qt's translations (qtbase_" + g_current + ".qm) not found in"
                                         << qtWhere << "- standard buttons and menus stay in English";
        }
    }
    return ok;
}

QString current()
{
    return g_current;
}

} // namespace UiLanguage
