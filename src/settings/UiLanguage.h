#pragma once
// The interface language: Russian (the texts in the code) or English (translations/zorivurid_en.ts,
// built into zorivurid_en.qm). The GUI takes it from its stored choice or, by default, from the system
// locale; the command line from the locale (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).

#include <QString>
#include <QStringList>

namespace UiLanguage {

enum class Choice
{
    System,
    Russian,
    English
};

inline constexpr char kRussian[] = "ru";
inline constexpr char kEnglish[] = "en";

// The language for a list of the system's UI languages in order of preference (QLocale::uiLanguages()):
// the first entry that is Russian, Ukrainian, Belarusian or Kazakh, or the C locale, gives Russian; the
// first English entry gives English; a list with neither gives English, the better guess for a user
// whose language has no translation.
QString fromUiLanguages(const QStringList& uiLanguages);
// "ru" or "en" for a choice; Choice::System asks fromUiLanguages(systemUiLanguages).
QString languageFor(Choice choice, const QStringList& systemUiLanguages);
// The system locale's UI languages.
QStringList systemUiLanguages();

// The GUI's stored choice ("Language" in Interface.ini of the per-user configuration folder); a missing
// or unknown value is Choice::System.
Choice storedChoice();
bool storeChoice(Choice choice);
QString choiceKey(Choice choice);
Choice choiceFromKey(const QString& key);

// Where the program's .qm files are looked for: "translations" beside the executable (the build and
// Windows layout), then ../share/zorivurid/translations (an installed layout).
QStringList translationFolders();

// Installs the translators for language into the running application: the program's own
// zorivurid_<language>.qm (none for Russian, the texts of the code) and Qt's qtbase_<language>.qm for
// the standard buttons and dialogs. folders: where the program's file is looked for (default
// translationFolders()); qtFolder: Qt's translations (default QLibraryInfo's). Returns false with a
// reason when the program's file is missing; Qt's own file is optional and only logged.
bool install(const QString& language, QString* error = nullptr, const QStringList& folders = QStringList(),
             const QString& qtFolder = QString());

// The language install() last installed ("ru" before any call).
QString current();

} // namespace UiLanguage
