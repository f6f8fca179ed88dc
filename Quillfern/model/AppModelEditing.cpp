/*
 * The AppModel's editing operations over the hosts document and its profiles: searching entries,
 * listing unrecognised lines, opening and saving the entry editor, switching entries and profiles
 * on and off, deleting, and adding blocked sites. Every mutation goes through changeDoc,
 * changeLines or changeProfiles, together with the affected line indexes or a ProfilesChange that
 * says what changed. Profile lookups find a pointer or iterator first and turn it into an index in
 * _profiles and in the profile's entries, because the changeProfiles callback receives a profiles
 * vector and must address it by index. When a profile id is given but matches no profile, most
 * operations act on the file's own lines instead. Some operations hold a HostsBatch for all or
 * part of their steps.
 */
#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "AppModel.hpp"
#include "quillfern/Text.hpp"
#include "quillfern/Uuid.hpp"

namespace quillfern {

namespace {

// Whether the lower-cased text contains the (lower-cased) query. ASCII text is compared in place,
// as a search runs over every entry of files with 100,000+ lines on each keystroke.
bool containsLowered(std::string_view text, std::string_view query) {
    // Only the text is lowered, so callers must pass a query that is already lower-case. Non-ASCII
    // text is lowered in full and then searched.
    if (!Text::isAscii(text)) return Text::lowercased(text).find(query) != std::string::npos;
    if (query.size() > text.size()) return false;
    // ASCII-only lowering: only A to Z change, and every other byte compares as it is.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // Tries each start where the query still fits. A 10-character text and a 3-character query try
    // starts 0 to 7. An empty query matches at start 0.
    for (std::size_t start = 0; start + query.size() <= text.size(); ++start) {
        std::size_t i = 0;
        while (i < query.size() && lower(text[start + i]) == query[i]) ++i;
        if (i == query.size()) return true;
    }
    return false;
}

// The search rule: the query in the address, a host name or the comment.
bool matches(const HostEntry& entry, std::string_view query) {
    // The first hit wins: the address is checked first, then each host name in order, then the
    // comment.
    if (containsLowered(entry.address, query)) return true;
    for (const std::string& name : entry.hostnames) {
        if (containsLowered(name, query)) return true;
    }
    return containsLowered(entry.comment, query);
}

// A line that is neither an entry, blank, nor a comment: the hosts check reports it as not
// recognised.
bool isInvalidLine(const HostsLine& line) {
    // A line with an entry never counts as invalid, whatever its raw text.
    if (line.hasEntry()) return false;
    const auto text = Text::trimmed(line.raw());
    // After trimming, a blank line or a line starting with '#' is recognised. Anything else is
    // reported.
    return !text.empty() && !Text::startsWith(text, "#");
}

// Returns a pointer into the container, or nullptr if no profile has the id. A const container
// gives a const pointer. The pointer goes stale if the vector reallocates or loses elements.
template <class Profiles>
auto findProfile(Profiles& profiles, const Uuid& id) {
    auto it =
        std::find_if(profiles.begin(), profiles.end(), [&](const HostsProfile& p) { return p.id == id; });
    return it == profiles.end() ? nullptr : &*it;
}

// Returns the first entry with the id, or end() when there is none.
template <class Entries>
auto findEntry(Entries& entries, const Uuid& id) {
    return std::find_if(entries.begin(), entries.end(), [&](const HostEntry& e) { return e.id == id; });
}

// Splits at any one of the separator characters and drops empty pieces, so "a,, b" with ", " gives
// "a" and "b". The `<=` keeps the last piece after the final separator in play, and the npos break
// ends the loop.
std::vector<std::string> splitDroppingEmpty(std::string_view text, std::string_view separators) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find_first_of(separators, start);
        const size_t stop = end == std::string_view::npos ? text.size() : end;
        if (stop > start) pieces.emplace_back(text.substr(start, stop - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return pieces;
}

// The host a pasted piece names: lower-cased, without the scheme and anything after the host.
std::string normalizeSite(std::string_view piece) {
    std::string site = Text::lowercased(piece);
    std::string_view rest = site;
    if (Text::startsWith(rest, "https://")) rest.remove_prefix(8);
    if (Text::startsWith(rest, "http://")) rest.remove_prefix(7);
    const auto parts = splitDroppingEmpty(rest, "/");
    return parts.empty() ? std::string() : parts.front();
}

}  // namespace

std::vector<std::size_t> AppModel::filteredLineIndexes() const {
    // The query is trimmed and lower-cased once here, as containsLowered requires. With an empty
    // query every entry line is listed. Lines without an entry are never listed.
    const std::string query = Text::lowercased(Text::trimmed(_search.toStdString()));
    std::vector<std::size_t> indexes;
    for (std::size_t i = 0; i < _doc.lines.size(); ++i) {
        const HostsLine& line = _doc.lines[i];
        if (line.hasEntry() && (query.empty() || matches(*line.entry(), query))) indexes.push_back(i);
    }
    return indexes;
}

std::vector<HostEntry> AppModel::filteredEntries() const {
    std::vector<HostEntry> entries;
    // Copies of the entries, in document order.
    for (std::size_t i : filteredLineIndexes()) entries.push_back(*_doc.lines[i].entry());
    return entries;
}

std::vector<HostsLine> AppModel::invalidLines() const {
    std::vector<HostsLine> result;
    for (const HostsLine& line : _doc.lines) {
        if (isInvalidLine(line)) result.push_back(line);
    }
    return result;
}

void AppModel::newEntry(const std::optional<Uuid>& profileID) {
    // A fresh random id and the address 127.0.0.1. isNew is true, so saveEntry appends it when no
    // profile is matched.
    setEntryEditor(EntryEditRequest{HostEntry{Uuid::random(), "127.0.0.1", {}, "", true}, profileID, true});
}

void AppModel::editEntry(const Uuid& entryID, const std::optional<Uuid>& profileID) {
    // If the profile is missing or does not hold the entry, control falls through to the file's
    // entries. The request then carries no profile id, so saving edits the file.
    if (profileID) {
        if (const HostsProfile* profile = findProfile(_profiles, *profileID)) {
            auto it = findEntry(profile->entries, entryID);
            if (it != profile->entries.end()) {
                setEntryEditor(EntryEditRequest{*it, profileID, false});
                return;
            }
        }
    }
    // The entries are a local copy, so the iterator stays valid while *it is copied into the
    // request.
    const std::vector<HostEntry> entries = _doc.entries();
    auto it = findEntry(entries, entryID);
    if (it != entries.end()) setEntryEditor(EntryEditRequest{*it, std::nullopt, false});
}

void AppModel::saveEntry(const EntryEditRequest& request) {
    // The batch lives until the function returns, which covers the editor closing at the end.
    HostsBatch batch(*this);
    const HostsProfile* profile = request.profileID ? findProfile(_profiles, *request.profileID) : nullptr;
    if (profile) {
        // The index is taken from the pointer now, because the callback below gets a profiles
        // vector rather than this pointer.
        const std::size_t index = static_cast<std::size_t>(profile - _profiles.data());
        const auto existing = findEntry(profile->entries, request.entry.id);
        // When the entry is not found, at equals entries.size(). The callback then appends, and
        // the change is reported for the whole profile instead of for one entry.
        const std::size_t at = static_cast<std::size_t>(existing - profile->entries.begin());
        const ProfilesChange what = existing != profile->entries.end()
                                        ? ProfilesChange{ProfilesChange::Kind::entry, index, at}
                                        : ProfilesChange{ProfilesChange::Kind::profile, index};
        changeProfiles(
            [&](std::vector<HostsProfile>& profiles) {
                auto& entries = profiles[index].entries;
                if (at < entries.size()) {
                    entries[at] = request.entry;
                } else {
                    entries.push_back(request.entry);
                }
            },
            what);
    } else if (request.isNew) {
        changeDoc([&](HostsDocument& doc) { doc.append(request.entry); });
    } else {
        // The first line with the id takes the entry, as HostsDocument::update does.
        const auto& lines = _doc.lines;
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [&](const HostsLine& l) { return l.entryID() == request.entry.id; });
        if (line != lines.end()) {
            const std::size_t i = static_cast<std::size_t>(line - lines.begin());
            changeLines({i}, [&](HostsDocument& doc) { doc.lines[i].setEntry(request.entry); });
        } else {
            // When no line carries the id, changeDoc still runs, with an edit that leaves the
            // document unchanged.
            changeDoc([](HostsDocument&) {});
        }
    }
    // The editor closes in every branch, including when no target was found.
    setEntryEditor(std::nullopt);
}

void AppModel::setEntryEnabled(const Uuid& entryID, bool on, const std::optional<Uuid>& profileID) {
    if (profileID) {
        if (const HostsProfile* profile = findProfile(_profiles, *profileID)) {
            const auto entry = findEntry(profile->entries, entryID);
            if (entry != profile->entries.end()) {
                // These indexes address the same entry inside the changeProfiles callback.
                const std::size_t index = static_cast<std::size_t>(profile - _profiles.data());
                const std::size_t at = static_cast<std::size_t>(entry - profile->entries.begin());
                changeProfiles(
                    [&](std::vector<HostsProfile>& profiles) { profiles[index].entries[at].enabled = on; },
                    {ProfilesChange::Kind::entry, index, at});
                return;
            }
        }
    }
    // In place: the first line with the id takes the change, as HostsDocument::update would.
    for (std::size_t i = 0; i < _doc.lines.size(); ++i) {
        if (_doc.lines[i].entryID() == entryID) {
            changeLines({i}, [&](HostsDocument& doc) { doc.lines[i].setEnabled(on); });
            return;
        }
    }
}

void AppModel::setEntriesEnabled(const std::set<Uuid>& entryIDs, bool on,
                                 const std::optional<Uuid>& profileID) {
    // An empty set returns before any batch is opened.
    if (entryIDs.empty()) return;
    HostsBatch batch(*this);
    // Ids of the profile's entries are set there; the rest fall back to the file's own lines.
    std::unordered_set<Uuid> rest(entryIDs.begin(), entryIDs.end());
    if (profileID) {
        if (const HostsProfile* profile = findProfile(_profiles, *profileID)) {
            std::unordered_set<Uuid> inProfile;
            for (const HostEntry& entry : profile->entries) {
                if (rest.contains(entry.id)) inProfile.insert(entry.id);
            }
            if (!inProfile.empty()) {
                changeProfiles([&](std::vector<HostsProfile>& profiles) {
                    // The first entry with an id takes the change, as the single operation's does.
                    for (HostEntry& entry : findProfile(profiles, *profileID)->entries) {
                        if (inProfile.erase(entry.id)) entry.enabled = on;
                    }
                });
                // Every id the profile holds leaves rest, so a profile hit never also changes a
                // file line.
                for (const HostEntry& entry : profile->entries) rest.erase(entry.id);
            }
        }
    }
    if (rest.empty()) return;
    std::vector<std::size_t> hits;
    for (std::size_t i = 0; i < _doc.lines.size() && !rest.empty(); ++i) {
        const auto id = _doc.lines[i].entryID();
        if (id && rest.erase(*id)) hits.push_back(i);
    }
    if (hits.empty()) return;
    // All hits go to one changeLines call, which receives their indexes.
    changeLines(hits, [&](HostsDocument& doc) {
        for (std::size_t i : hits) doc.lines[i].setEnabled(on);
    });
}

void AppModel::deleteEntries(const std::set<Uuid>& entryIDs, const std::optional<Uuid>& profileID) {
    // With a matching profile only its entries are removed, and the file is not searched. An empty
    // id set still calls changeProfiles.
    if (profileID && findProfile(_profiles, *profileID)) {
        changeProfiles([&](std::vector<HostsProfile>& profiles) {
            std::erase_if(findProfile(profiles, *profileID)->entries,
                          [&](const HostEntry& entry) { return entryIDs.contains(entry.id); });
        });
        return;
    }
    if (entryIDs.empty()) return;
    // One pass over the lines: every line whose entry has one of the ids goes.
    const std::unordered_set<Uuid> ids(entryIDs.begin(), entryIDs.end());
    changeDoc([&](HostsDocument& doc) {
        // Unlike the enable path, every line carrying one of the ids is removed, not just the
        // first.
        std::erase_if(doc.lines, [&](const HostsLine& line) {
            return line.hasEntry() && ids.contains(*line.entryID());
        });
    });
}

void AppModel::removeLine(const Uuid& lineID) {
    changeDoc([&](HostsDocument& doc) {
        // Matching is by the line's own id, not an entry id, so lines without an entry, such as
        // those from invalidLines, can be removed.
        std::erase_if(doc.lines, [&](const HostsLine& line) { return line.id() == lineID; });
    });
}

void AppModel::revertHosts() {
    HostsBatch batch(*this);
    // The document is reparsed from _hostsText before the merge, because merge runs on _doc and
    // needs the new document.
    setDoc(HostsDocument::parse(_hostsText));
    setProfiles(_doc.merge(_savedProfiles));
}

void AppModel::addProfile(const std::string& baseName, const std::string& symbol) {
    const auto taken = [&](const std::string& name) {
        return std::any_of(_profiles.begin(), _profiles.end(),
                           [&](const HostsProfile& p) { return p.name == name; });
    };
    std::string name = baseName;
    // Exact-name clashes get a counter. If "Work" and "Work 2" are taken, the name becomes "Work
    // 3".
    for (int n = 2; taken(name); ++n) name = baseName + " " + std::to_string(n);

    HostsProfile profile{Uuid::random(), name, symbol, false, {}};
    // The id is copied here because the profile is moved into the vector below.
    const Uuid id = profile.id;
    {
        HostsBatch batch(*this);
        changeProfiles([&](std::vector<HostsProfile>& profiles) { profiles.push_back(std::move(profile)); });
    }
    setSelectedProfile(id);
    setPane(Pane::profiles);
}

void AppModel::deleteProfile(const Uuid& profileID) {
    {
        HostsBatch batch(*this);
        changeProfiles([&](std::vector<HostsProfile>& profiles) {
            std::erase_if(profiles, [&](const HostsProfile& p) { return p.id == profileID; });
        });
    }
    // If the deleted profile was selected, the first remaining profile is selected, or none when
    // the list is empty.
    if (_selectedProfile == profileID) {
        setSelectedProfile(_profiles.empty() ? std::nullopt : std::optional<Uuid>(_profiles.front().id));
    }
}

void AppModel::setProfileEnabled(const Uuid& profileID, bool on) {
    const HostsProfile* profile = findProfile(_profiles, profileID);
    if (!profile) return;
    const std::size_t index = static_cast<std::size_t>(profile - _profiles.data());
    changeProfiles([&](std::vector<HostsProfile>& profiles) { profiles[index].enabled = on; },
                   {ProfilesChange::Kind::profile, index});
}

void AppModel::setProfileName(const Uuid& profileID, const std::string& name) {
    const HostsProfile* profile = findProfile(_profiles, profileID);
    if (!profile) return;
    const std::size_t index = static_cast<std::size_t>(profile - _profiles.data());
    // Only the findings of a profile that is on name it.
    changeProfiles([&](std::vector<HostsProfile>& profiles) { profiles[index].name = name; },
                   {profile->enabled ? ProfilesChange::Kind::renamed : ProfilesChange::Kind::none, index});
}

void AppModel::setProfileSymbol(const Uuid& profileID, const std::string& symbol) {
    const HostsProfile* profile = findProfile(_profiles, profileID);
    if (!profile) return;
    const std::size_t index = static_cast<std::size_t>(profile - _profiles.data());
    // A symbol change is reported with the none kind and no index.
    changeProfiles([&](std::vector<HostsProfile>& profiles) { profiles[index].symbol = symbol; },
                   {ProfilesChange::Kind::none});
}

void AppModel::addBlockedSites(const QString& text, const Uuid& profileID) {
    // Nothing happens for an unknown profile.
    if (!findProfile(_profiles, profileID)) return;

    std::vector<std::string> hosts;
    for (const std::string& piece : splitDroppingEmpty(text.toStdString(), ", \n")) {
        std::string host = normalizeSite(piece);
        if (!host.empty()) hosts.push_back(std::move(host));
    }

    // Judged against the profile as it grows, so a host pasted twice is added once.
    std::vector<HostEntry> entries = findProfile(_profiles, profileID)->entries;
    const size_t before = entries.size();
    for (const std::string& host : hosts) {
        std::vector<std::string> names{host};
        if (!Text::startsWith(host, "www.")) names.push_back("www." + host);
        const bool present = std::any_of(entries.begin(), entries.end(),
                                         [&](const HostEntry& entry) { return entry.hostnames == names; });
        if (!present) entries.push_back(HostEntry{Uuid::random(), "0.0.0.0", std::move(names), "", true});
    }
    // When nothing new was found, changeProfiles is not called.
    if (entries.size() == before) return;
    changeProfiles([&](std::vector<HostsProfile>& profiles) {
        auto& target = findProfile(profiles, profileID)->entries;
        // Only the appended tail is moved into the live profile, so its existing entries stay as
        // they are.
        target.insert(target.end(), std::make_move_iterator(entries.begin() + before),
                      std::make_move_iterator(entries.end()));
    });
}

}  // namespace quillfern
