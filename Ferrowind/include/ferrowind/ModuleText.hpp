#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

class QTranslator;

namespace ferrowind {

// The four platform facts the language choice reads, once per module and process.
struct LanguageInputs {
    QStringList declaredLocalizations;   // the program's own localizations, in its order
    QStringList preferredLocalizations;  // those localizations ordered by the user's preferences
    QStringList preferredLanguages;      // the user's languages, most preferred first
    bool isApplicationBundle = false;

    // MainBundle and the system locale's UI languages.
    static LanguageInputs fromPlatform();
};

// "en", "es": the languages both modules carry texts for.
const QStringList& supportedLanguages();

// The language code of a locale identifier ("es-MX" gives "es"); the identifier unchanged when
// it names no language.
QString languageCode(const QString& identifier);

// The program's localizations ordered by the user's languages: the best match first, else the
// program's first localization other than "Base". Empty when the program declares none.
QStringList preferredLocalizations(const QStringList& localizations, const QStringList& userLanguages);

// Inside an application the module follows the language the application runs in; outside one it
// follows the user's language list. Anything unsupported gives "en".
QString chooseLanguage(const LanguageInputs& inputs);

// Puts the values in place of each "%@", in order.
QString insertValues(const QString& format, const QStringList& values);

// One module's texts: its resource bundle (a folder with one <code>.lproj sub-folder per language,
// each holding the compiled table Localizable.qm), the table's context name, and the language,
// chosen on first use and kept for the life of the object. Safe to use from any thread.
class ModuleTexts {
public:
    ModuleTexts(QString bundlePath, QString context,
                std::function<LanguageInputs()> inputs = &LanguageInputs::fromPlatform);
    ~ModuleTexts();
    ModuleTexts(const ModuleTexts&) = delete;
    ModuleTexts& operator=(const ModuleTexts&) = delete;

    QString moduleLanguage() const;

    // The bundle's <code>.lproj folder when it exists, else the bundle itself.
    QString localizedBundle(const QString& code) const;

    // The text for an English key in the module's language; the key itself when the table lacks
    // it. Values replace the key's "%@" placeholders in order.
    QString text(const QString& key, const QStringList& values = {}) const;

private:
    QString bundlePath_;
    QByteArray context_;
    std::function<LanguageInputs()> inputs_;
    mutable std::once_flag languageOnce_;
    mutable QString language_;
    mutable std::mutex tablesMutex_;
    mutable std::map<QString, std::unique_ptr<QTranslator>> tables_;
};

// Ferrowind's own texts (bundle ":/Garnock_Ferrowind.bundle").
const ModuleTexts& texts();
QString moduleLanguage();

}  // namespace ferrowind
