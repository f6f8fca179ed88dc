#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quillfern/BackupStore.hpp"
#include "quillfern/CommandRunner.hpp"
#include "quillfern/EnvConfig.hpp"
#include "quillfern/EnvService.hpp"
#include "quillfern/HostsApplier.hpp"
#include "quillfern/HostsCheck.hpp"
#include "quillfern/HostsDocument.hpp"
#include "quillfern/HostsFindings.hpp"
#include "quillfern/HostsService.hpp"
#include "quillfern/QuillfernPaths.hpp"

#include "EditRequest.hpp"
#include "HelperServiceManagement.hpp"
#include "HelperState.hpp"
#include "Notice.hpp"
#include "Pane.hpp"
#include "TextPreview.hpp"

namespace quillfern {

// Reads and writes one variable of the working environment settings by its id (the Variables
// table's switches).
struct VariableBinding {
    std::function<EnvVariable()> get;
    std::function<void(const EnvVariable&)> set;
};

// The application's one model: the hosts file as last read, the working and saved copies of the
// hosts document, its profiles and the environment settings, the backup lists, the helper's
// state, which sheet or confirmation is open, and the outcome of the last operation.
//
// Every stored property has a getter, a setter and its own change signal. A write notifies only
// when the value differs from the stored one; paths, applier, runner, entryEditor,
// variableEditor and preview have no equality and notify on every write. An operation that
// changes doc, profiles or envConfig in place notifies that property once, whether or not the
// value ends up different. hostsStateChanged follows any change of hostsText, doc, profiles or
// savedProfiles (once per operation), for views of the two derived values.
//
// Main thread only: every property access and every operation.
class AppModel : public QObject {
    Q_OBJECT

public:
    // The folder panel: several folders, folders only, with the given prompt. Gives the chosen
    // folders' paths in the panel's order, or none when the panel was cancelled.
    using FolderChooser = std::function<std::optional<std::vector<std::string>>(const QString& prompt)>;
    // Shows a folder in the desktop's file manager, selected.
    using Reveal = std::function<void(const std::filesystem::path& folder)>;

    // Everything the model reaches outside itself. The application runs with standard(); tests
    // pass temporary folders and fakes.
    struct Services {
        QuillfernPaths paths;
        std::shared_ptr<HostsApplier> applier;
        std::shared_ptr<CommandRunner> runner;                       // /bin/launchctl
        std::shared_ptr<HelperServiceManagement> serviceManagement;  // the helper's registration
        std::shared_ptr<CommandRunner> shellRunner;                  // the login shell of PATH import
        FolderChooser chooseFolders;                                 // none: always cancelled
        std::function<void()> activateApplication;                   // none: nothing happens
        Reveal reveal;                                               // none: nothing happens
        std::string homeFolder;                                      // "~" of typed PATH folders

        // The real locations, the helper client, the system's runner and service management.
        // The hosts file is /etc/hosts, or developmentHostsVariable's file while
        // QUILLFERN_HELPER_SOCKET points the helper client at a helper started by hand.
        static Services standard();
        static constexpr const char* developmentHostsVariable = "QUILLFERN_HOSTS_FILE";
    };

    // The application's single instance, made with Services::standard() on first use.
    static AppModel& shared();

    // For tests and for shared(); the application never makes a second model.
    explicit AppModel(Services services, QObject* parent = nullptr);
    ~AppModel() override;

    // Stored properties.
    const QuillfernPaths& paths() const { return _paths; }
    void setPaths(QuillfernPaths value);
    const std::shared_ptr<HostsApplier>& applier() const { return _applier; }
    void setApplier(std::shared_ptr<HostsApplier> value);
    const std::shared_ptr<CommandRunner>& runner() const { return _runner; }
    void setRunner(std::shared_ptr<CommandRunner> value);
    Pane pane() const { return _pane; }
    void setPane(Pane value);
    const std::optional<Notice>& notice() const { return _notice; }
    void setNotice(std::optional<Notice> value);
    bool busy() const { return _busy; }
    void setBusy(bool value);
    const std::string& hostsText() const { return _hostsText; }
    void setHostsText(std::string value);
    const HostsDocument& doc() const { return _doc; }
    void setDoc(HostsDocument value);
    const std::vector<HostsProfile>& profiles() const { return _profiles; }
    void setProfiles(std::vector<HostsProfile> value);
    const std::vector<HostsProfile>& savedProfiles() const { return _savedProfiles; }
    void setSavedProfiles(std::vector<HostsProfile> value);
    const std::optional<QString>& readError() const { return _readError; }
    void setReadError(std::optional<QString> value);
    const QString& search() const { return _search; }
    void setSearch(QString value);
    const std::optional<Uuid>& selectedProfile() const { return _selectedProfile; }
    void setSelectedProfile(std::optional<Uuid> value);
    const std::optional<EntryEditRequest>& entryEditor() const { return _entryEditor; }
    void setEntryEditor(std::optional<EntryEditRequest> value);
    bool confirmRestoreDefault() const { return _confirmRestoreDefault; }
    void setConfirmRestoreDefault(bool value);
    const EnvConfig& envConfig() const { return _envConfig; }
    void setEnvConfig(EnvConfig value);
    const EnvConfig& savedEnv() const { return _savedEnv; }
    void setSavedEnv(EnvConfig value);
    const std::optional<VariableEditRequest>& variableEditor() const { return _variableEditor; }
    void setVariableEditor(std::optional<VariableEditRequest> value);
    const std::set<std::string>& revealed() const { return _revealed; }
    void setRevealed(std::set<std::string> value);
    const std::map<std::string, std::string>& appValues() const { return _appValues; }
    void setAppValues(std::map<std::string, std::string> value);
    bool canUndoEnv() const { return _canUndoEnv; }
    void setCanUndoEnv(bool value);
    const std::optional<QString>& zprofileProblem() const { return _zprofileProblem; }
    void setZprofileProblem(std::optional<QString> value);
    const std::vector<Backup>& hostsBackups() const { return _hostsBackups; }
    void setHostsBackups(std::vector<Backup> value);
    const std::vector<Backup>& zprofileBackups() const { return _zprofileBackups; }
    void setZprofileBackups(std::vector<Backup> value);
    const std::vector<Backup>& agentBackups() const { return _agentBackups; }
    void setAgentBackups(std::vector<Backup> value);
    const std::optional<TextPreview>& preview() const { return _preview; }
    void setPreview(std::optional<TextPreview> value);
    HelperState helperState() const { return _helperState; }
    void setHelperState(HelperState value);

    // Seams the application shell fills in once it has windows.
    void setFolderChooser(FolderChooser chooser) { _services.chooseFolders = std::move(chooser); }
    bool hasFolderChooser() const { return bool(_services.chooseFolders); }
    void setActivateApplication(std::function<void()> activate) {
        _services.activateApplication = std::move(activate);
    }
    void setReveal(Reveal reveal) { _services.reveal = std::move(reveal); }

    // Derived values. Whether the working hosts document or profiles differ from what was last
    // read or written: a full render is compared with hostsText once, then line edits and profile
    // changes are judged against that render without rendering again (see RenderBaseline).
    bool hasUnsavedChanges() const;
    // The number of error findings of the hosts check over doc and profiles (a full check).
    int errorCount() const;

    // Counts every change of doc, profiles, savedProfiles or hostsText, for caches of values
    // derived from them.
    std::uint64_t hostsVersion() const { return _hostsVersion; }
    // Counts every change that may change the hosts check's findings: doc, or a profile's
    // entries, switch or (while on) name.
    std::uint64_t checkVersion() const { return _checkVersion; }
    // The hosts check's findings over doc and profiles (HostsCheck::check), kept current one
    // reported change at a time once they have been asked for.
    const std::vector<HostsIssue>& findings() const;

    // Loading and refreshing (AppModelLoading.cpp). Never fail towards the caller.
    void load();
    // Whether a load has ended, read or not. Until then the properties hold their initial values,
    // not what is on disk, and the views show nothing derived from them (no counts, findings or
    // badges) rather than what an empty file would give.
    bool loaded() const { return _loaded; }
    // Starts reading and checking the hosts file off the main thread for the next load(), which
    // then takes that reading (and its failure) instead of reading the file itself: the main
    // window starts it as it opens and loads once its first frame is on screen.
    void preloadHosts();
    void refreshAppValues();
    void refreshBackups();
    void refreshHelperState();
    void syncHostsFile();

    // Hosts and profile editing (AppModelEditing.cpp). A profile id of none means the hosts
    // file's own lines; an id that is not found falls back to them as each operation says.
    std::vector<HostEntry> filteredEntries() const;
    // The positions in doc().lines of the lines whose entries filteredEntries() gives, in order.
    std::vector<std::size_t> filteredLineIndexes() const;
    std::vector<HostsLine> invalidLines() const;
    void newEntry(const std::optional<Uuid>& profileID);
    void editEntry(const Uuid& entryID, const std::optional<Uuid>& profileID);
    void saveEntry(const EntryEditRequest& request);
    void setEntryEnabled(const Uuid& entryID, bool on, const std::optional<Uuid>& profileID);
    // setEntryEnabled for each id, in one pass and one notification.
    void setEntriesEnabled(const std::set<Uuid>& entryIDs, bool on, const std::optional<Uuid>& profileID);
    void deleteEntries(const std::set<Uuid>& entryIDs, const std::optional<Uuid>& profileID);
    void removeLine(const Uuid& lineID);
    void revertHosts();
    void addProfile(const std::string& baseName, const std::string& symbol);
    void deleteProfile(const Uuid& profileID);
    // The Profiles page's fields of one working profile; nothing when no profile has the id.
    void setProfileEnabled(const Uuid& profileID, bool on);
    void setProfileName(const Uuid& profileID, const std::string& name);
    void setProfileSymbol(const Uuid& profileID, const std::string& symbol);
    void addBlockedSites(const QString& text, const Uuid& profileID);

    // The hosts write pipeline (AppModelWrite.cpp). Started on the main thread; the waits run off
    // it and the model resumes there. Every outcome is a notice; the futures never fail.
    QFuture<void> writeHosts(std::string text, std::vector<HostsProfile> profiles, QString successMessage,
                             bool keepWindowEdits);
    QFuture<void> applyHosts();
    QFuture<void> switchProfile(const Uuid& profileID, bool on);
    QFuture<void> restoreDefaultHosts();
    QFuture<void> restoreHostsBackup(const Backup& backup);
    QFuture<void> flushDNS();
    bool ensureHelperReady();
    void adoptWrittenFile(const std::vector<HostsProfile>& writtenProfiles, bool keepWindowEdits);

    // Helper registration (AppModelHelper.cpp).
    QFuture<void> turnHelperOn();
    QFuture<void> turnHelperOff();
    // The settings where the user approves background items (service management's own pane).
    void openLoginItemsSettings();

    // Environment and PATH (AppModelEnvironment.cpp). Synchronous; outcomes are notices.
    void newVariable();
    void editVariable(const std::string& variableID);
    void saveVariable(const EnvVariable& variable);
    void deleteVariables(const std::set<std::string>& variableIDs);
    std::optional<VariableBinding> variableBinding(const std::string& variableID);
    void applyEnvironment();
    void undoLastApply();
    void restoreZprofileBackup(const Backup& backup);
    void addPathFolder(const QString& typed);
    void choosePathFolders();
    void importShellPath();
    void showPreview(const std::filesystem::path& file, const QString& title);
    // Shows the support folder's Backups folder in the file manager; nothing when it is missing.
    void showBackupsInFinder();

signals:
    void pathsChanged();
    void applierChanged();
    void runnerChanged();
    void paneChanged();
    void noticeChanged();
    void busyChanged();
    void hostsTextChanged();
    void docChanged();
    void profilesChanged();
    void savedProfilesChanged();
    void readErrorChanged();
    void searchChanged();
    void selectedProfileChanged();
    void entryEditorChanged();
    void confirmRestoreDefaultChanged();
    void envConfigChanged();
    void savedEnvChanged();
    void variableEditorChanged();
    void revealedChanged();
    void appValuesChanged();
    void canUndoEnvChanged();
    void zprofileProblemChanged();
    void hostsBackupsChanged();
    void zprofileBackupsChanged();
    void agentBackupsChanged();
    void previewChanged();
    void helperStateChanged();

    // hostsText, doc, profiles or savedProfiles changed: hasUnsavedChanges and errorCount may
    // have changed. Emitted once at the end of an operation, however many of the four it changed.
    void hostsStateChanged();

    // The first load has ended: emitted once, after that load's own signals.
    void loadedChanged();

private:
    // Holds hostsStateChanged back until the outermost batch of an operation ends.
    class HostsBatch {
    public:
        explicit HostsBatch(AppModel& model);
        ~HostsBatch();
        HostsBatch(const HostsBatch&) = delete;
        HostsBatch& operator=(const HostsBatch&) = delete;

    private:
        AppModel& model;
    };

    void hostsStateTouched();

    // In-place changes of the working copies: they always notify.
    template <class Change>
    void changeDoc(Change&& change) {
        change(_doc);
        renderBaseline.valid = false;
        checkedCurrent = false;
        ++_checkVersion;
        emit docChanged();
        hostsStateTouched();
    }
    // Changes of single lines of doc, by position: the lines stay where they are, so unsaved
    // changes are judged by those lines' texts alone.
    template <class Change>
    void changeLines(const std::vector<std::size_t>& indexes, Change&& change) {
        for (std::size_t i : indexes) renderBaseline.keep(i, _doc.lines[i]);
        change(_doc);
        for (std::size_t i : indexes) renderBaseline.compare(i, _doc.lines[i]);
        if (checkedCurrent && indexes.size() <= reportedChanges) {
            for (std::size_t i : indexes) checked.lineChanged(_doc, _profiles, i);
        } else {
            checkedCurrent = false;
        }
        ++_checkVersion;
        emit docChanged();
        hostsStateTouched();
    }
    // What a change of the profiles means for the check: nothing (a symbol, or the name of a
    // profile that is off), one entry of one profile, the name of one profile that is on,
    // anything about one profile, or anything.
    struct ProfilesChange {
        enum class Kind { none, entry, renamed, profile, any } kind = Kind::any;
        std::size_t profile = 0;
        std::size_t entry = 0;
    };
    template <class Change>
    void changeProfiles(Change&& change, ProfilesChange what = {}) {
        change(_profiles);
        if (what.kind != ProfilesChange::Kind::none) {
            ++_checkVersion;
            reportProfiles(what);
        }
        emit profilesChanged();
        hostsStateTouched();
    }
    void reportProfiles(const ProfilesChange& what);
    template <class Change>
    void changeEnvConfig(Change&& change) {
        change(_envConfig);
        emit envConfigChanged();
    }

    // What load() reads and sets, before the model counts as loaded.
    void readAll();

    // The services are built on the spot from the current fields.
    HostsService hostsService() const;
    EnvService envService() const;

    Services _services;

    QuillfernPaths _paths;
    std::shared_ptr<HostsApplier> _applier;
    std::shared_ptr<CommandRunner> _runner;
    Pane _pane = Pane::hosts;
    std::optional<Notice> _notice;
    bool _busy = false;
    std::string _hostsText;
    HostsDocument _doc;
    std::vector<HostsProfile> _profiles;
    std::vector<HostsProfile> _savedProfiles;
    std::optional<QString> _readError;
    QString _search;
    std::optional<Uuid> _selectedProfile;
    std::optional<EntryEditRequest> _entryEditor;
    bool _confirmRestoreDefault = false;
    EnvConfig _envConfig;
    EnvConfig _savedEnv;
    std::optional<VariableEditRequest> _variableEditor;
    std::set<std::string> _revealed;
    std::map<std::string, std::string> _appValues;
    bool _canUndoEnv = false;
    std::optional<QString> _zprofileProblem;
    std::vector<Backup> _hostsBackups;
    std::vector<Backup> _zprofileBackups;
    std::vector<Backup> _agentBackups;
    std::optional<TextPreview> _preview;
    HelperState _helperState = HelperState::off;
    bool _loaded = false;

    int hostsBatchDepth = 0;
    bool hostsStatePending = false;

    // What the last full render of doc and profiles showed, and the line edits since. The render
    // is the doc's line texts joined by line feeds, then the blocks of the profiles that are on;
    // while no line was added, removed or moved, it differs from that render exactly when a line's
    // text or the blocks differ. Lines are kept by position; any other change of doc drops it.
    struct RenderBaseline {
        bool valid = false;
        bool equalsText = false;  // the render was hostsText
        struct Block {
            std::string marker;
            std::vector<HostEntry> entries;
        };
        std::vector<Block> blocks;                            // of the profiles that were on
        std::unordered_map<std::size_t, std::string> before;  // line texts at the render, once edited
        std::unordered_set<std::size_t> differing;            // edited lines whose text differs now
        bool lineFeedInEdit = false;                          // then positions no longer map to lines

        void keep(std::size_t index, const HostsLine& line);
        void compare(std::size_t index, const HostsLine& line);
        bool sameBlocks(const std::vector<HostsProfile>& profiles) const;
        void reset(bool equalsText, const std::vector<HostsProfile>& profiles);
    };
    mutable RenderBaseline renderBaseline;
    bool renderDiffers() const;

    // Worked out off the main thread during a write, for the text it sends: taken when the file
    // on disk is that text afterwards.
    struct Prepared {
        std::string text;
        HostsDocument document;
        std::vector<HostsProfile> profiles;  // the written profiles merged with the document
        HostsFindings checked;
        bool renderDiffers = false;  // the document and profiles render other than the text
    };
    static std::shared_ptr<Prepared> prepare(std::string text, std::vector<HostsProfile> written);
    void adoptWrittenFile(const std::vector<HostsProfile>& writtenProfiles, bool keepWindowEdits,
                          std::shared_ptr<Prepared> prepared);

    struct Preloaded {
        HostsService::Loaded loaded;
        HostsFindings checked;
        bool renderDiffers = false;
    };
    std::optional<std::future<std::shared_ptr<Preloaded>>> preloading;
    // hostsVersion when the reading began: a change since (a write from the menu bar) makes it stale.
    std::uint64_t preloadingVersion = 0;

    // The findings, for the present doc and profiles while checkedCurrent. A change of at most
    // reportedChanges lines, or of one profile, is reported as it happens; anything larger checks
    // again in full when the findings are next read (beside the unsaved test).
    static constexpr std::size_t reportedChanges = 16384;
    mutable HostsFindings checked;
    mutable bool checkedCurrent = false;

    std::uint64_t _hostsVersion = 0;
    std::uint64_t _checkVersion = 0;
};

}  // namespace quillfern
