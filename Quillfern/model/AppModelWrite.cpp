#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <exception>
#include <future>
#include <optional>

#include "AppModel.hpp"
#include "DateText.hpp"
#include "quillfern/HostsCheck.hpp"

namespace quillfern {

namespace {

QString describe(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// The outcome of a blocking call made off the main thread: nothing, or the message to show.
using Failure = std::optional<std::string>;

// The file's text, or nothing when it can't be read as UTF-8 or is too large to parse.
std::optional<std::string> readHostsText(const std::filesystem::path& path) {
    try {
        return HostsService::readText(path);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

template <class Call>
Failure runCatching(Call&& call) {
    try {
        call();
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

// One hosts write or DNS flush at a time: a second one would clear `busy` while the first still
// runs, and two writes finishing in either order could leave profiles.json describing the other
// write's file.
const QString stillBusyText = QStringLiteral(
    "Quillfern is still writing /etc/hosts or flushing the DNS cache. Try again when it has finished.");

}  // namespace

QFuture<void> AppModel::writeHosts(std::string text, std::vector<HostsProfile> profiles,
                                   QString successMessage, bool keepWindowEdits) {
    if (_busy) {
        setNotice(Notice::error(stillBusyText));
        return QtFuture::makeReadyFuture();
    }

    // Only the profiles changed: no helper needed.
    if (text == _hostsText) {
        try {
            hostsService().saveProfiles(profiles);
        } catch (const std::exception& error) {
            setNotice(Notice::error(QStringLiteral("Couldn't save the profiles: ") + describe(error)));
            return QtFuture::makeReadyFuture();
        }
        adoptWrittenFile(profiles, keepWindowEdits);
        setNotice(
            Notice::success(QStringLiteral("Saved the profiles (the hosts file didn't need to change).")));
        return QtFuture::makeReadyFuture();
    }

    if (const auto problem = HostsCheck::writeProblem(text, HostsCheck::writeLimit)) {
        setNotice(Notice::error(QString::fromStdString(*problem)));
        return QtFuture::makeReadyFuture();
    }

    if (!ensureHelperReady()) return QtFuture::makeReadyFuture();

    setBusy(true);
    const HostsService service = hostsService();
    struct Outcome {
        Failure failure;
        Failure profilesFailure;
        std::shared_ptr<Prepared> prepared;
    };
    return QtConcurrent::run([service, text = std::move(text), written = profiles]() mutable {
               Outcome outcome{runCatching([&] { service.apply(text); }), std::nullopt, nullptr};
               if (outcome.failure) return outcome;
               // The profiles are saved beside the reload's reading of the text, both here rather
               // than on the main thread; not beside the write, which they would slow down.
               auto saved = std::async(std::launch::async,
                                       [&] { return runCatching([&] { service.saveProfiles(written); }); });
               outcome.prepared = prepare(std::move(text), written);
               outcome.profilesFailure = saved.get();
               return outcome;
           })
        .then(this, [this, profiles = std::move(profiles), successMessage = std::move(successMessage),
                     keepWindowEdits](const Outcome& outcome) {
            if (const Failure& failure = outcome.failure) {
                setNotice(Notice::error(QString::fromStdString(*failure)));
            } else if (const Failure& failure = outcome.profilesFailure) {
                // The file is written but the model keeps its copies until the next load.
                setNotice(Notice::error(QString::fromStdString(*failure)));
            } else {
                try {
                    adoptWrittenFile(profiles, keepWindowEdits, outcome.prepared);
                    setNotice(Notice::success(successMessage));
                } catch (const std::exception& error) {
                    setNotice(Notice::error(describe(error)));
                }
            }
            refreshBackups();
            setBusy(false);
        });
}

std::shared_ptr<AppModel::Prepared> AppModel::prepare(std::string text, std::vector<HostsProfile> written) {
    auto prepared = std::make_shared<Prepared>();
    prepared->document = HostsDocument::parse(text);
    prepared->profiles = prepared->document.merge(written);
    auto checked =
        std::async(std::launch::async, [&] { return HostsFindings(prepared->document, prepared->profiles); });
    prepared->renderDiffers = prepared->document.render(prepared->profiles) != text;
    prepared->checked = checked.get();
    prepared->text = std::move(text);
    return prepared;
}

void AppModel::adoptWrittenFile(const std::vector<HostsProfile>& writtenProfiles, bool keepWindowEdits) {
    adoptWrittenFile(writtenProfiles, keepWindowEdits, nullptr);
}

void AppModel::adoptWrittenFile(const std::vector<HostsProfile>& writtenProfiles, bool keepWindowEdits,
                                std::shared_ptr<Prepared> prepared) {
    HostsBatch batch(*this);
    const bool hadEdits = keepWindowEdits && hasUnsavedChanges();
    std::vector<HostsProfile> windowProfiles = _profiles;

    std::string text;
    try {
        text = hostsService().currentText();
    } catch (const std::exception&) {
        text = _hostsText;
    }
    // What was worked out for the sent text holds only when the file is that text, byte for byte.
    if (prepared && prepared->text != text) prepared.reset();
    setHostsText(std::move(text));
    HostsDocument parsed = prepared ? std::move(prepared->document) : HostsDocument::parse(_hostsText);
    setSavedProfiles(prepared ? std::move(prepared->profiles) : parsed.merge(writtenProfiles));

    if (hadEdits) {
        // The window keeps its edits; only the switches follow the file.
        for (HostsProfile& profile : windowProfiles) {
            const auto saved = std::find_if(_savedProfiles.begin(), _savedProfiles.end(),
                                            [&](const HostsProfile& p) { return p.id == profile.id; });
            if (saved != _savedProfiles.end()) profile.enabled = saved->enabled;
        }
        setProfiles(std::move(windowProfiles));
    } else {
        setDoc(std::move(parsed));
        setProfiles(_savedProfiles);
        if (prepared) {
            // doc and profiles are now exactly what the findings and the render were worked out on.
            checked = std::move(prepared->checked);
            checkedCurrent = true;
            renderBaseline.reset(!prepared->renderDiffers, _profiles);
        }
    }
}

bool AppModel::ensureHelperReady() {
    refreshHelperState();
    if (_helperState == HelperState::on) return true;
    setPane(Pane::helper);
    if (_services.activateApplication) _services.activateApplication();
    setNotice(Notice::error(QStringLiteral(
        "Writing /etc/hosts needs Quillfern Helper. Read what it does below, then press Turn On Helper.")));
    return false;
}

QFuture<void> AppModel::applyHosts() {
    return writeHosts(_doc.render(_profiles), _profiles,
                      QStringLiteral("Saved /etc/hosts and flushed the DNS cache."), false);
}

QFuture<void> AppModel::switchProfile(const Uuid& profileID, bool on) {
    std::vector<HostsProfile> profiles = _savedProfiles;
    const auto it = std::find_if(profiles.begin(), profiles.end(),
                                 [&](const HostsProfile& p) { return p.id == profileID; });
    if (it == profiles.end()) return QtFuture::makeReadyFuture();
    it->enabled = on;
    const QString message = QStringLiteral("\u201C") + QString::fromStdString(it->name) +
                            QStringLiteral("\u201D is ") +
                            (on ? QStringLiteral("on.") : QStringLiteral("off."));
    // From the file as last read, so the window's unsaved line edits are neither written nor lost.
    std::string text = HostsDocument::parse(_hostsText).render(profiles);
    return writeHosts(std::move(text), std::move(profiles), message, true);
}

QFuture<void> AppModel::restoreDefaultHosts() {
    std::vector<HostsProfile> profiles = _profiles;
    for (HostsProfile& profile : profiles) profile.enabled = false;
    return writeHosts(std::string(HostsDefaults::text), std::move(profiles),
                      QStringLiteral("Restored Apple's default hosts file (your old one is in Backups)."),
                      false);
}

QFuture<void> AppModel::restoreHostsBackup(const Backup& backup) {
    std::optional<std::string> read = readHostsText(backup.url);
    if (!read) {
        setNotice(Notice::error(QStringLiteral("Couldn't read that backup.")));
        return QtFuture::makeReadyFuture();
    }
    std::string text = std::move(*read);
    std::vector<HostsProfile> profiles = HostsDocument::parse(text).merge(_savedProfiles);
    const QString message = QStringLiteral("Restored the hosts file from ") +
                            DateText::abbreviated(backup.date) + QStringLiteral(".");
    return writeHosts(std::move(text), std::move(profiles), message, false);
}

QFuture<void> AppModel::flushDNS() {
    if (_busy) {
        setNotice(Notice::error(stillBusyText));
        return QtFuture::makeReadyFuture();
    }
    if (!ensureHelperReady()) return QtFuture::makeReadyFuture();

    setBusy(true);
    const std::shared_ptr<HostsApplier> applier = _applier;
    return QtConcurrent::run([applier] { return runCatching([&] { applier->flush(); }); })
        .then(this, [this](const Failure& failure) {
            setNotice(failure ? Notice::error(QString::fromStdString(*failure))
                              : Notice::success(QStringLiteral("Flushed the DNS cache.")));
            setBusy(false);
        });
}

}  // namespace quillfern
