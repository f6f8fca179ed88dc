/*
 * Chooses the language of a module's texts and looks texts up in compiled Qt translation tables.
 * fromPlatform gathers the inputs from MainBundle and the system locale, and chooseLanguage
 * reduces them to a supported code, once per ModuleTexts through call_once. text maps that code to
 * a .lproj folder, loads and keeps one QTranslator per folder under a mutex, translates the key in
 * the module's context and fills its "%@" placeholders.
 */
#include "ferrowind/ModuleText.hpp"

#include "ferrowind/MainBundle.hpp"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTranslator>

#include <algorithm>

#include <unicode/uloc.h>

namespace ferrowind {

LanguageInputs LanguageInputs::fromPlatform() {
    const MainBundle bundle = MainBundle::current();
    LanguageInputs in;
    in.declaredLocalizations = bundle.localizations;
    // The system's UI languages in preference order, for example "es-MX" then "en-US".
    in.preferredLanguages = QLocale::system().uiLanguages();
    in.preferredLocalizations =
        ferrowind::preferredLocalizations(bundle.localizations, in.preferredLanguages);
    in.isApplicationBundle = bundle.isApplication;
    return in;
}

const QStringList& supportedLanguages() {
    static const QStringList languages{QStringLiteral("en"), QStringLiteral("es")};
    return languages;
}

QString languageCode(const QString& identifier) {
    const QByteArray id = identifier.toUtf8();
    char buffer[ULOC_LANG_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getLanguage(id.constData(), buffer, sizeof buffer, &status);
    // A failure, or a language that filled the buffer with no room for the terminator, keeps the
    // identifier as given.
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return identifier;
    // ICU hands back whatever leads the identifier; only two or three letters name a language.
    if (length < 2 || length > 3) return identifier;
    for (int32_t i = 0; i < length; ++i) {
        // Only lowercase ASCII letters are accepted.
        if (buffer[i] < 'a' || buffer[i] > 'z') return identifier;
    }
    return QString::fromLatin1(buffer, length);
}

namespace {
QString normalisedIdentifier(const QString& id) {
    // "en_US" and "EN-us" both become "en-us" and so compare equal.
    return id.toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
}
}  // namespace

QStringList preferredLocalizations(const QStringList& localizations, const QStringList& userLanguages) {
    // Each user language in turn tries an exact match, then any non-Base localization with the
    // same language code: {"Base","en","es"} with {"es-MX","en"} finds no exact "es-MX", but
    // "es-MX" gives "es", so the result is {"es"}.
    for (const QString& wanted : userLanguages) {
        for (const QString& have : localizations) {
            if (normalisedIdentifier(have) == normalisedIdentifier(wanted)) return {have};
        }
        const QString wantedCode = languageCode(wanted);
        for (const QString& have : localizations) {
            if (have != QLatin1String("Base") && languageCode(have) == wantedCode) return {have};
        }
    }
    // No match: the program's development language, taken as its first real localization.
    for (const QString& have : localizations) {
        if (have != QLatin1String("Base")) return {have};
    }
    // Reached only when the list is empty or holds nothing but "Base"; it is returned as given.
    return localizations;
}

QString chooseLanguage(const LanguageInputs& in) {
    const bool declaresAny = std::any_of(in.declaredLocalizations.begin(), in.declaredLocalizations.end(),
                                         [](const QString& l) { return l != QLatin1String("Base"); });
    // An application, or a program with localizations, follows its own first preferred
    // localization: one declaring {"en","fr"} for a French user gets "fr", which is unsupported,
    // so "en", even when Spanish is the user's second language.
    if (declaresAny || in.isApplicationBundle) {
        const QString code = in.preferredLocalizations.isEmpty()
                                 ? QStringLiteral("en")
                                 : languageCode(in.preferredLocalizations.first());
        return supportedLanguages().contains(code) ? code : QStringLiteral("en");
    }
    // A tool without localizations takes the first supported user language: {"fr-FR","es-ES"}
    // gives "es".
    for (const QString& identifier : in.preferredLanguages) {
        const QString code = languageCode(identifier);
        if (supportedLanguages().contains(code)) return code;
    }
    return QStringLiteral("en");
}

QString insertValues(const QString& format, const QStringList& values) {
    static const QString placeholder = QStringLiteral("%@");
    QString out;
    out.reserve(format.size());
    qsizetype next = 0;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = format.indexOf(placeholder, from);
        if (at < 0) break;
        out += QStringView(format).mid(from, at - from);
        // Placeholders beyond the values become empty and extra values go unused: "%@ of %@" with
        // {"3"} gives "3 of ".
        if (next < values.size()) out += values.at(next);
        ++next;
        from = at + placeholder.size();
    }
    out += QStringView(format).mid(from);
    return out;
}

ModuleTexts::ModuleTexts(QString bundlePath, QString context, std::function<LanguageInputs()> inputs)
    : bundlePath_(std::move(bundlePath)), context_(context.toUtf8()), inputs_(std::move(inputs)) {}

ModuleTexts::~ModuleTexts() = default;

QString ModuleTexts::moduleLanguage() const {
    // The inputs are read on the first call only, from any thread; later changes to MainBundle do
    // not change the language.
    std::call_once(languageOnce_, [this] { language_ = chooseLanguage(inputs_()); });
    return language_;
}

QString ModuleTexts::localizedBundle(const QString& code) const {
    const QString sub = bundlePath_ + QLatin1Char('/') + code + QStringLiteral(".lproj");
    // Without a folder for the language the bundle root is used, and its own Localizable.qm if it
    // has one.
    return QFileInfo(sub).isDir() ? sub : bundlePath_;
}

QString ModuleTexts::text(const QString& key, const QStringList& values) const {
    const QString bundle = localizedBundle(moduleLanguage());
    QString translated;
    {
        std::lock_guard lock(tablesMutex_);
        // Keyed by folder, so each table loads once; the lock covers lookup, loading and
        // translating because one QTranslator serves every thread.
        auto it = tables_.find(bundle);
        if (it == tables_.end()) {
            auto table = std::make_unique<QTranslator>();
            // A bundle without a table leaves the translator empty: every key then shows itself.
            (void)table->load(bundle + QStringLiteral("/Localizable.qm"));
            it = tables_.emplace(bundle, std::move(table)).first;
        }
        // The English key itself is the source text, passed as UTF-8 with the module's context.
        translated = it->second->translate(context_.constData(), key.toUtf8().constData());
    }
    // An empty translation, from a missing key or an empty table, shows the key with the values
    // inserted.
    return insertValues(translated.isEmpty() ? key : translated, values);
}

const ModuleTexts& texts() {
    // Built on first use; C++ makes the initialisation of a local static safe across threads.
    static const ModuleTexts ferrowindTexts(QStringLiteral(":/Garnock_Ferrowind.bundle"),
                                            QStringLiteral("Ferrowind"));
    return ferrowindTexts;
}

QString moduleLanguage() {
    return texts().moduleLanguage();
}

}  // namespace ferrowind
