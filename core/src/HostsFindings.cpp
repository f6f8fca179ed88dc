/*
 * Keeps the findings of the hosts check up to date as the document and its profiles change,
 * redoing only the pairs a change touches. Each pair (a document line, or an entry of a profile
 * that is on) owns a Slot that holds its own findings and the hashes of its names' keys. Each key
 * goes into an open-addressing table, and its entry gains a Group once the key occurs twice. A
 * group's duplicate warnings are rebuilt in settle only when it is marked dirty. Every public
 * change binds the current document and profiles, clears and refills the affected slots, then
 * settles; when the state does not fit the call, it does a full reset instead.
 */
#include "quillfern/HostsFindings.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "HostsCheckRules.hpp"
#include "HostsLineReader.hpp"
#include "quillfern/Text.hpp"

// The findings of HostsCheck::check, kept per pair (a line of the document or an entry of a
// profile that is on) and per duplicate key, so that one change redoes only what it touches.
//
// HostsCheck::check sorts by level and composed message, keeping equal ones in the order it made
// them: unrecognised lines (line order), entry errors (pair order), duplicate warnings (pair order,
// then name order), the missing localhost line. Each finding here carries that place as its tie
// breaker, so an ordered map gives the same order without sorting again.

namespace quillfern {

namespace {

using detail::addEntryIssues;
using detail::close;
using detail::EntryView;
using detail::fastNameProblem;
using detail::NameKey;
using detail::NameKeyHash;
using detail::NameProblem;
using detail::namesLocalhost;
using detail::open;
using detail::quoted;
using detail::viewOf;

// Marks "no group" in a table entry, and "no slot" in a free entry's first occurrence.
constexpr std::uint32_t none32 = 0xFFFFFFFFu;
// Bit 62 puts every profile entry after every document line, whose orders count up from 0. A
// profile entry's order is this base, the profile index shifted left by 32, and the entry index.
// For example, profile 2, entry 5 gives 2^62 + 2·2^32 + 5, so orders sort by profile, then entry,
// while entry indices stay below 2^32.
constexpr std::uint64_t profileOrderBase = std::uint64_t{1} << 62;

// The key of one finding in the ordered map. It is compared field by field, and sub separates
// findings of the same pair and phase: the issue's index for entry errors, and the name's index
// for duplicate warnings.
struct SortKey {
    int level;
    std::string composed;
    int phase;  // 0 unrecognised line, 1 entry error, 2 duplicate, 3 localhost
    std::uint64_t order;
    std::uint32_t sub;
    bool operator<(const SortKey& o) const {
        if (level != o.level) return level < o.level;
        if (int c = composed.compare(o.composed)) return c < 0;
        if (phase != o.phase) return phase < o.phase;
        if (order != o.order) return order < o.order;
        return sub < o.sub;
    }
};

// A value that is usually absent, held behind one pointer and copied with its owner.
template <typename T>
class Box {
public:
    Box() = default;
    Box(const Box& other) : p_(other.p_ ? std::make_unique<T>(*other.p_) : nullptr) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& other) {
        if (this != &other) p_ = other.p_ ? std::make_unique<T>(*other.p_) : nullptr;
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;
    T* get() const { return p_.get(); }
    // Gives the held value, creating a default one on first use; get() stays null until then.
    T& own() {
        if (!p_) p_ = std::make_unique<T>();
        return *p_;
    }
    void reset() { p_.reset(); }

private:
    std::unique_ptr<T> p_;
};

// One occurrence of a name key: the slot of its pair and the name's index among that pair's names.
struct Occ {
    std::uint32_t slot;
    std::uint32_t name;
    bool operator==(const Occ&) const = default;
};

}  // namespace

// Everything the findings are made from. Slots and groups are reused through free lists, the key
// table maps each key to its occurrences, and findings maps every SortKey to its issue, so the
// issue list is read in order without sorting.
struct HostsFindings::State {
    // One pair: a line of the document, or an entry of a profile that is on. There is one for
    // every line of a block list, so what most pairs lack (findings, a second name) lies apart.
    struct Slot {
        Uuid lineID;              // document lines: the line's id, to follow removals
        std::uint64_t order = 0;  // place among all pairs
        // The first name's key hash is held inline, so a pair with one name needs no second
        // allocation; later names' hashes go to moreKeys.
        std::uint64_t firstKey = 0;
        std::int32_t profile = -1;
        std::uint32_t index = 0;  // line index, or entry index in the profile
        // Number of key hashes held. It is zero for a pair that is off or whose address has no IP
        // version, since fill adds no keys for those.
        std::uint32_t keyCount = 0;
        // Set by fill and cleared by clear, so clearing a slot twice undoes its findings and
        // counts only once.
        bool live = false;
        // Whether this pair counted toward localhostCount, so that clear takes back exactly what
        // fill added.
        bool localhost = false;
        // The IP version of the pair's address, checked by insertKey before it reads any key text.
        std::uint8_t version = 0;
        Box<std::vector<std::uint64_t>> moreKeys;
        Box<std::vector<SortKey>> findings;  // its own findings (unrecognised line, entry errors)

        // The hash of each name's key, by name index.
        std::uint64_t key(std::uint32_t n) const { return n == 0 ? firstKey : (*moreKeys.get())[n - 1]; }
        // Appends the next name's hash: the first goes inline, the rest to moreKeys, in name
        // order, so key(n) finds them by name index.
        void addKey(std::uint64_t hash) {
            if (keyCount++ == 0)
                firstKey = hash;
            else
                moreKeys.own().push_back(hash);
        }
        void clearKeys() {
            keyCount = 0;
            moreKeys.reset();
        }
        bool hasFindings() const { return findings.get() && !findings.get()->empty(); }
    };
    // A table entry: every key once, with its occurrences when there are two or more.
    struct Entry {
        // 0 marks a free place, which is why fill turns a hash of 0 into 1.
        std::uint64_t hash = 0;
        Occ first{none32, 0};
        // Index into groups once the key has two or more occurrences, else none32 with first as
        // its only occurrence.
        std::uint32_t group = none32;
    };
    struct Group {
        // All occurrences, the first included; settle sorts them so the earliest pair comes first.
        std::vector<Occ> occs;
        // The keys of this group's duplicate warnings, kept so they can be dropped from the map
        // when the group changes.
        std::vector<SortKey> warnings;
        // Keeps a group from being listed twice in dirtyGroups.
        bool dirty = false;
    };

    // Not owned, and rebound on every call, since slots read their lines and entries through these
    // pointers by index.
    const HostsDocument* doc = nullptr;
    const std::vector<HostsProfile>* profiles = nullptr;

    std::vector<Slot, detail::BigAllocator<Slot>> slots;
    std::vector<std::uint32_t> freeSlots;
    // docSlots[i] is the slot of document line i; addLine appends, so a line's index must equal
    // the list's size when it is added.
    std::vector<std::uint32_t, detail::BigAllocator<std::uint32_t>> docSlots;  // by line index
    std::vector<std::vector<std::uint32_t>> profileSlots;                      // by profile and entry index
    // Only grows, so an appended line orders after every earlier line, even after removals, and no
    // two line orders are equal.
    std::uint64_t nextLineOrder = 0;

    // Its size is always a power of two (at least 64), so hash & (size - 1) gives a place.
    std::vector<Entry, detail::BigAllocator<Entry>> table;  // open addressing, linear probing; hash 0: free
    // Places in use; growIfNeeded keeps it at most half the table, so a probe always reaches a
    // free place.
    std::size_t used = 0;
    std::vector<Group> groups;
    std::vector<std::uint32_t> freeGroups;
    std::vector<std::uint32_t> dirtyGroups;

    // While a full build runs, keys wait here to go into the table in one pass.
    std::vector<std::pair<std::uint64_t, Occ>, detail::BigAllocator<std::pair<std::uint64_t, Occ>>>* pending =
        nullptr;

    std::size_t localhostCount = 0;
    std::map<SortKey, HostsIssue> findings;
    // Error-level findings in the map, so errorCount need not walk it.
    std::size_t errors = 0;
    mutable std::vector<HostsIssue> list;
    mutable bool listStale = true;

    // ---- findings

    void addFinding(SortKey key, HostsIssue issue, std::vector<SortKey>& owner) {
        // The owner list records the key, so the finding can later be dropped without searching.
        if (issue.level == HostsIssue::Level::error) ++errors;
        owner.push_back(key);
        findings.emplace(std::move(key), std::move(issue));
        listStale = true;
    }
    // Removes each owned key from the map, skipping any no longer there, and adjusts the error
    // count.
    void dropFindings(std::vector<SortKey>& owned) {
        for (const auto& key : owned) {
            auto it = findings.find(key);
            if (it == findings.end()) continue;
            if (it->second.level == HostsIssue::Level::error) --errors;
            findings.erase(it);
        }
        if (!owned.empty()) listStale = true;
        owned.clear();
    }
    // Built from the level, the message in composed form, and the finding's place, as
    // HostsCheck::check orders them.
    SortKey keyFor(const HostsIssue& issue, int phase, std::uint64_t order, std::uint32_t sub) {
        return SortKey{static_cast<int>(issue.level), Text::composed(issue.message), phase, order, sub};
    }

    // ---- what a pair is now

    bool viewOfSlot(const Slot& slot, EntryView& view, const std::string*& profile) const {
        // A document line goes through viewOf, which gives no view for a line that holds no entry.
        // A profile entry always has a view, and profile points at its profile's name for use in
        // messages.
        if (slot.profile < 0) {
            profile = nullptr;
            return viewOf(doc->lines[slot.index], view);
        }
        const HostsProfile& p = (*profiles)[static_cast<std::size_t>(slot.profile)];
        profile = &p.name;
        view = EntryView::of(p.entries[slot.index]);
        return true;
    }
    // Walks the names to the n-th; an empty view when the entry has fewer names.
    std::string_view nameOf(const EntryView& view, std::uint32_t n) const {
        std::string_view found;
        std::uint32_t i = 0;
        view.forEachName([&](std::string_view name) {
            if (i++ == n) found = name;
        });
        return found;
    }
    // The text a name is keyed by: the name itself when it has no problem and no ASCII upper case,
    // else its lowercased form. insertKey compares these texts when two hashes match.
    std::string keyText(const Occ& occ) const {
        EntryView view;
        const std::string* profile;
        viewOfSlot(slots[occ.slot], view, profile);
        std::string_view name = nameOf(view, occ.name);
        if (fastNameProblem(name) == NameProblem::none &&
            !std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
            return std::string(name);
        return Text::lowercased(name);
    }

    // ---- the key table

    void growIfNeeded() {
        // Grows before the load passes one half. For example, a 64-place table with 32 in use
        // doubles to 128 on the next insert. Entries are re-placed as they are, so their groups
        // stay theirs.
        if ((used + 1) * 2 <= table.size()) return;
        auto old = std::move(table);
        table.assign(std::max<std::size_t>(64, old.size() * 2), Entry{});
        for (const Entry& e : old)
            if (e.hash) place(e);
    }
    // Puts the entry at the first free place from its home; used is not changed, as the entry was
    // already counted.
    void place(const Entry& e) {
        std::size_t mask = table.size() - 1;
        std::size_t at = e.hash & mask;
        while (table[at].hash) at = (at + 1) & mask;
        table[at] = e;
    }
    void eraseAt(std::size_t at) {
        std::size_t mask = table.size() - 1;
        table[at] = Entry{};
        --used;
        // Backward shift: later entries of the run move up to where a lookup still finds them.
        for (std::size_t next = (at + 1) & mask; table[next].hash; next = (next + 1) & mask) {
            std::size_t home = table[next].hash & mask;
            // An entry whose home lies cyclically in (at, next] is still found by a probe from its
            // home, so it stays. For example, with 64 places, a hole at 62 and an entry at 0 whose
            // home is 62, home is outside (62, 0], so the entry moves into 62.
            bool between = at <= next ? (home > at && home <= next) : (home > at || home <= next);
            if (between) continue;
            table[at] = table[next];
            table[next] = Entry{};
            at = next;
        }
    }
    // A freed place of the pool when there is one, else a new one at its end.
    template <class Pool>
    static std::uint32_t take(std::vector<std::uint32_t>& freed, Pool& pool) {
        if (!freed.empty()) {
            std::uint32_t at = freed.back();
            freed.pop_back();
            return at;
        }
        pool.emplace_back();
        return static_cast<std::uint32_t>(pool.size() - 1);
    }
    std::uint32_t newGroup() { return take(freeGroups, groups); }
    // Only the first mark of a group adds it to dirtyGroups; settle clears the flag.
    void markDirty(std::uint32_t g) {
        if (!groups[g].dirty) {
            groups[g].dirty = true;
            dirtyGroups.push_back(g);
        }
    }
    // The key's text is read back only when another key has the same hash: nearly never twice.
    void insertKey(std::uint64_t hash, Occ occ, std::uint8_t version) {
        // Grows first, so the probe below is sure to end at a free place where a new key is
        // stored.
        growIfNeeded();
        std::size_t mask = table.size() - 1;
        std::size_t at = hash & mask;
        std::optional<std::string> text;
        for (; table[at].hash; at = (at + 1) & mask) {
            Entry& e = table[at];
            // An equal hash with a different key, or another IP version, is a different entry:
            // probing goes on past it.
            if (e.hash != hash || slots[e.first.slot].version != version) continue;
            if (!text) text = keyText(occ);
            if (keyText(e.first) != *text) continue;
            // The second occurrence of a key makes its group, starting with the first occurrence;
            // each later one is appended and marks the group for settle.
            if (e.group == none32) {
                e.group = newGroup();
                groups[e.group].occs = {e.first};
            }
            groups[e.group].occs.push_back(occ);
            markDirty(e.group);
            return;
        }
        table[at] = Entry{hash, occ, none32};
        ++used;
    }
    // Finds the entry that holds occ and takes it out. A lone entry frees its place; in a group,
    // the first occurrence passes to the next one. When one occurrence remains, the group is
    // dissolved: its warnings are dropped, its index goes back to freeGroups, and the entry is
    // single again.
    void removeKey(std::uint64_t hash, Occ occ) {
        std::size_t mask = table.size() - 1;
        for (std::size_t at = hash & mask; table[at].hash; at = (at + 1) & mask) {
            Entry& e = table[at];
            if (e.hash != hash) continue;
            if (e.group == none32) {
                if (e.first == occ) return eraseAt(at);
                continue;
            }
            Group& group = groups[e.group];
            auto it = std::find(group.occs.begin(), group.occs.end(), occ);
            // A group of the same hash that lacks occ belongs to another key: probing goes on.
            if (it == group.occs.end()) continue;
            group.occs.erase(it);
            if (e.first == occ) e.first = group.occs.front();
            if (group.occs.size() == 1) {
                dropFindings(group.warnings);
                group.occs.clear();
                group.dirty = false;
                freeGroups.push_back(e.group);
                e.group = none32;
            } else {
                markDirty(e.group);
            }
            return;
        }
    }

    // ---- pairs

    std::uint32_t newSlot() { return take(freeSlots, slots); }

    // Adds what the pair in this slot finds now.
    void fill(std::uint32_t s) {
        // Callers must clear the slot first, or hold a new one: fill resets the keys and the
        // localhost flag without undoing what they added to the table and the count.
        Slot& slot = slots[s];
        slot.live = true;
        slot.localhost = false;
        slot.clearKeys();
        EntryView view;
        const std::string* profile = nullptr;
        if (!viewOfSlot(slot, view, profile)) {
            if (slot.profile >= 0) return;
            std::string_view raw = doc->lines[slot.index].raw();
            std::string_view t = Text::trimmed(detail::withoutFinalCarriageReturn(raw));
            // Only document lines get the unrecognised-line error; blank lines, and lines whose
            // trimmed text starts with "#", get none.
            if (t.empty() || Text::startsWith(t, "#")) return;
            HostsIssue issue(
                HostsIssue::Level::error,
                quoted(Text::prefix(t, 60)) + " isn't an address followed by names (macOS ignores it)",
                std::nullopt, std::nullopt);
            SortKey key = keyFor(issue, 0, slot.order, 0);
            addFinding(std::move(key), std::move(issue), slot.findings.own());
            return;
        }
        std::optional<int> version = HostsCheck::ipVersion(view.address);
        std::vector<HostsIssue> issues;
        std::vector<char> ownKey;
        // ownKey receives, for each name, whether it is its own key, in the same pass that finds
        // the errors.
        addEntryIssues(issues, view, profile, version.has_value(), &ownKey);
        for (std::uint32_t i = 0; i < issues.size(); ++i) {
            SortKey key = keyFor(issues[i], 1, slot.order, i);
            addFinding(std::move(key), std::move(issues[i]), slot.findings.own());
        }
        // A pair that is off keeps its errors, but it neither counts toward localhost nor takes
        // part in duplicates.
        if (!view.enabled) return;
        slot.localhost = namesLocalhost(view);
        if (slot.localhost) ++localhostCount;
        // An address with no IP version adds no keys, so its names are never reported as
        // duplicates.
        if (!version) return;
        slot.version = static_cast<std::uint8_t>(*version);
        std::uint32_t n = 0;
        view.forEachName([&](std::string_view name) {
            std::string lowered;
            std::string_view key = name;
            if (!ownKey[n]) key = lowered = Text::lowercased(name);
            std::uint64_t hash = NameKeyHash{}(NameKey{*version, key});
            if (!hash) hash = 1;  // 0 marks a free place
            slot.addKey(hash);
            // During a full build, keys are gathered and inserted later in one pass.
            if (pending)
                pending->push_back({hash, Occ{s, n}});
            else
                insertKey(hash, Occ{s, n}, slot.version);
            ++n;
        });
    }

    // Takes away everything the pair in this slot found.
    void clear(std::uint32_t s) {
        // Undoes fill using the hashes stored on the slot, not the current names, so it works
        // after the line or entry has already changed.
        Slot& slot = slots[s];
        if (!slot.live) return;
        if (slot.findings.get()) dropFindings(*slot.findings.get());
        slot.findings.reset();
        if (slot.localhost) --localhostCount;
        slot.localhost = false;
        for (std::uint32_t n = 0; n < slot.keyCount; ++n) removeKey(slot.key(n), Occ{s, n});
        slot.clearKeys();
        slot.live = false;
    }
    // Clears the slot, wipes it to defaults and frees its index for the next newSlot.
    void release(std::uint32_t s) {
        clear(s);
        slots[s] = Slot{};
        freeSlots.push_back(s);
    }

    // Appends the slot for line index, which must equal docSlots.size().
    void addLine(std::size_t index) {
        std::uint32_t s = newSlot();
        Slot& slot = slots[s];
        slot.lineID = doc->lines[index].id();
        slot.order = nextLineOrder++;
        slot.profile = -1;
        slot.index = static_cast<std::uint32_t>(index);
        docSlots.push_back(s);
        fill(s);
    }
    void addProfile(std::size_t p) {
        // Drops the profile's old slots first; a profile that is off gets none, so it takes part
        // in no check.
        auto& list = profileSlots[p];
        for (std::uint32_t s : list) release(s);
        list.clear();
        const HostsProfile& profile = (*profiles)[p];
        if (!profile.enabled) return;
        list.reserve(profile.entries.size());
        for (std::size_t e = 0; e < profile.entries.size(); ++e) {
            std::uint32_t s = newSlot();
            Slot& slot = slots[s];
            slot.order = profileOrderBase | (std::uint64_t{p} << 32) | e;
            slot.profile = static_cast<std::int32_t>(p);
            slot.index = static_cast<std::uint32_t>(e);
            list.push_back(s);
            fill(s);
        }
    }
    void addProfiles() {
        // Every profile slot is released before the list is resized, so no slot of a removed
        // profile is left in use.
        for (auto& list : profileSlots)
            for (std::uint32_t s : list) release(s);
        profileSlots.assign(profiles->size(), {});
        for (std::size_t p = 0; p < profiles->size(); ++p) addProfile(p);
    }

    // ---- after every change

    void settle() {
        for (std::uint32_t g : dirtyGroups) {
            Group& group = groups[g];
            // A group dissolved after it was marked has its flag cleared; a group reused and
            // marked again is listed twice, but it is handled once.
            if (!group.dirty) continue;
            group.dirty = false;
            dropFindings(group.warnings);
            if (group.occs.size() < 2) continue;
            // The earliest pair is the one macOS uses; every later occurrence, in pair then name
            // order, gets a warning.
            std::sort(group.occs.begin(), group.occs.end(), [&](const Occ& a, const Occ& b) {
                if (slots[a.slot].order != slots[b.slot].order)
                    return slots[a.slot].order < slots[b.slot].order;
                return a.name < b.name;
            });
            EntryView firstView;
            const std::string* firstProfile = nullptr;
            viewOfSlot(slots[group.occs[0].slot], firstView, firstProfile);
            std::string suffix;
            if (firstProfile) suffix = " (in " + quoted(*firstProfile) + ")";
            for (std::size_t i = 1; i < group.occs.size(); ++i) {
                const Occ& occ = group.occs[i];
                EntryView view;
                const std::string* profile = nullptr;
                viewOfSlot(slots[occ.slot], view, profile);
                std::string_view name = nameOf(view, occ.name);
                std::string message;
                if (firstView.address == view.address)
                    message = quoted(name) + " is listed twice for " + Text::validUtf8(view.address) + suffix;
                else
                    message = quoted(name) + " points at both " + Text::validUtf8(firstView.address) +
                              suffix + " and " + Text::validUtf8(view.address) + "; macOS uses the first";
                HostsIssue issue(HostsIssue::Level::warning, std::move(message), view.id,
                                 profile ? std::optional<std::string>(*profile) : std::nullopt);
                SortKey key = keyFor(issue, 2, slots[occ.slot].order, occ.name);
                addFinding(std::move(key), std::move(issue), group.warnings);
            }
        }
        dirtyGroups.clear();
        // Built once; phase 3 puts it after the other findings of equal level and message.
        static const SortKey localhostKey = [] {
            return SortKey{0, Text::composed(missingLocalhost()), 3, 0, 0};
        }();
        bool missing = findings.count(localhostKey) > 0;
        // The error is added or removed only when it disagrees with the count, so it is never
        // present twice.
        if (localhostCount == 0 && !missing) {
            findings.emplace(localhostKey, HostsIssue(HostsIssue::Level::error, missingLocalhost(),
                                                      std::nullopt, std::nullopt));
            ++errors;
            listStale = true;
        } else if (localhostCount > 0 && missing) {
            findings.erase(localhostKey);
            --errors;
            listStale = true;
        }
    }
    static std::string missingLocalhost() {
        return "There's no " + std::string(open) + "127.0.0.1 localhost" + std::string(close) +
               " line; macOS needs it (Restore Apple's default puts it back)";
    }

    void bind(const HostsDocument& d, const std::vector<HostsProfile>& p) {
        doc = &d;
        profiles = &p;
    }

    // Rebuilds everything. Pairs are counted, and the table is sized to the smallest power of two
    // of at least twice that count (at least 64): 1000 pairs give 2048 places. Every slot is
    // filled with its keys held aside, then the keys are inserted. Settle then writes the warnings
    // of every group those inserts marked, and the localhost error.
    void reset(const HostsDocument& d, const std::vector<HostsProfile>& p) {
        *this = State();
        bind(d, p);
        std::size_t pairs = d.lines.size();
        for (const auto& profile : p)
            if (profile.enabled) pairs += profile.entries.size();
        slots.reserve(pairs);
        docSlots.reserve(d.lines.size());
        // About one name a line: sized once instead of doubling through every size.
        std::size_t capacity = 64;
        while (capacity < pairs * 2) capacity *= 2;
        table.assign(capacity, Entry{});
        // The table outgrows the caches: gathered first, each place is fetched a few keys ahead.
        std::remove_pointer_t<decltype(pending)> keys;
        keys.reserve(pairs + pairs / 2);
        pending = &keys;
        for (std::size_t i = 0; i < d.lines.size(); ++i) addLine(i);
        addProfiles();
        pending = nullptr;
        constexpr std::size_t ahead = 16;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (i + ahead < keys.size())
                __builtin_prefetch(&table[keys[i + ahead].first & (table.size() - 1)]);
            insertKey(keys[i].first, keys[i].second, slots[keys[i].second.slot].version);
        }
        settle();
    }

    // Lines were removed: the slots whose lines are gone go, the others learn their new places.
    // Lines are followed by id, which tells them apart only when no line that went shares its id
    // with one that stayed (an entry added twice); false, with nothing changed, when it is not so
    // or the lines don't follow. Ids are compared as two words: a call to memcmp for each of a
    // block list's lines would cost more than the rest.
    bool followRemovals() {
        using Words = std::pair<std::uint64_t, std::uint64_t>;
        auto words = [](const Uuid& id) {
            Words w;
            std::memcpy(&w.first, id.bytes.data(), 8);
            std::memcpy(&w.second, id.bytes.data() + 8, 8);
            return w;
        };
        std::vector<std::uint32_t> gone;
        std::size_t i = 0;
        for (std::uint32_t s : docSlots) {
            if (i < doc->lines.size() && words(slots[s].lineID) == words(doc->lines[i].id()))
                ++i;
            else
                gone.push_back(s);
        }
        // Every new line must be matched in order; nothing has been changed before either early
        // return.
        if (i != doc->lines.size()) return false;
        if (gone.empty()) return true;
        std::vector<Words> goneIDs;
        goneIDs.reserve(gone.size());
        for (std::uint32_t s : gone) goneIDs.push_back(words(slots[s].lineID));
        std::sort(goneIDs.begin(), goneIDs.end());
        std::size_t g = 0, kept = 0;
        for (std::uint32_t s : docSlots) {
            // gone was built in docSlots order, so one index steps through it alongside docSlots.
            if (g < gone.size() && gone[g] == s)
                ++g;
            else if (std::binary_search(goneIDs.begin(), goneIDs.end(), words(slots[s].lineID)))
                return false;
        }
        g = 0;
        // Only now is anything changed: gone slots are released and kept ones are renumbered and
        // compacted.
        for (std::uint32_t s : docSlots) {
            if (g < gone.size() && gone[g] == s) {
                release(s);
                ++g;
            } else {
                slots[s].index = static_cast<std::uint32_t>(kept);
                docSlots[kept++] = s;
            }
        }
        docSlots.resize(kept);
        return true;
    }
};

namespace {

// A report that fails part-way (memory ran out) leaves nothing half done to go on from (a full
// check would leave `pending` pointing at its own list): the findings forget the document, so
// the next report starts from a full check.
template <class State>
class ForgetOnFailure {
public:
    // Counts the exceptions in flight when built, so the destructor resets only when this scope is
    // left by an exception thrown after that point. A default State has no document, which sends
    // the next change call to a full reset.
    explicit ForgetOnFailure(std::unique_ptr<State>& state)
        : state_(state), failures_(std::uncaught_exceptions()) {}
    ~ForgetOnFailure() {
        if (std::uncaught_exceptions() > failures_ && state_) *state_ = State();
    }
    ForgetOnFailure(const ForgetOnFailure&) = delete;
    ForgetOnFailure& operator=(const ForgetOnFailure&) = delete;

private:
    std::unique_ptr<State>& state_;
    int failures_;
};

}  // namespace

// With no document bound, issues() is empty and the first change call does a full reset.
HostsFindings::HostsFindings() : state_(std::make_unique<State>()) {}

HostsFindings::HostsFindings(const HostsDocument& document, const std::vector<HostsProfile>& profiles)
    : state_(std::make_unique<State>()) {
    reset(document, profiles);
}

// Copies the whole state, including the pointers to the document and profiles it was last bound
// to.
HostsFindings::HostsFindings(const HostsFindings& other) : state_(std::make_unique<State>(*other.state_)) {}
// The moved-from object is left with no state: issues() gives an empty list and any change call
// rebuilds it.
HostsFindings::HostsFindings(HostsFindings&& other) noexcept : state_(std::move(other.state_)) {}
HostsFindings& HostsFindings::operator=(const HostsFindings& other) {
    if (this != &other) state_ = std::make_unique<State>(*other.state_);
    return *this;
}
HostsFindings& HostsFindings::operator=(HostsFindings&& other) noexcept {
    state_ = std::move(other.state_);
    return *this;
}
HostsFindings::~HostsFindings() = default;

void HostsFindings::reset(const HostsDocument& document, const std::vector<HostsProfile>& profiles) {
    ForgetOnFailure forget(state_);
    // The state is absent after a move.
    if (!state_) state_ = std::make_unique<State>();
    state_->reset(document, profiles);
}

void HostsFindings::lineChanged(const HostsDocument& document, const std::vector<HostsProfile>& profiles,
                                std::size_t index) {
    ForgetOnFailure forget(state_);
    // A state with no document, or an index beyond either list, cannot be patched, so everything
    // is rebuilt.
    if (!state_ || !state_->doc || index >= state_->docSlots.size() || index >= document.lines.size())
        return reset(document, profiles);
    State& s = *state_;
    s.bind(document, profiles);
    std::uint32_t slot = s.docSlots[index];
    s.clear(slot);
    // The slot keeps its order but takes the line's new id, so a later followRemovals still
    // matches it.
    s.slots[slot].lineID = document.lines[index].id();
    s.fill(slot);
    s.settle();
}

void HostsFindings::linesAppended(const HostsDocument& document, const std::vector<HostsProfile>& profiles) {
    ForgetOnFailure forget(state_);
    // Only new lines at the end are added; earlier lines are taken as unchanged, and fewer lines
    // than slots means a rebuild.
    if (!state_ || !state_->doc || document.lines.size() < state_->docSlots.size())
        return reset(document, profiles);
    State& s = *state_;
    s.bind(document, profiles);
    for (std::size_t i = s.docSlots.size(); i < document.lines.size(); ++i) s.addLine(i);
    s.settle();
}

void HostsFindings::linesRemoved(const HostsDocument& document, const std::vector<HostsProfile>& profiles) {
    ForgetOnFailure forget(state_);
    if (!state_ || !state_->doc) return reset(document, profiles);
    State& s = *state_;
    s.bind(document, profiles);
    // When the removal cannot be followed by id, everything is rebuilt.
    if (!s.followRemovals()) return reset(document, profiles);
    s.settle();
}

void HostsFindings::profileEntryChanged(const HostsDocument& document,
                                        const std::vector<HostsProfile>& profiles, std::size_t profileIndex,
                                        std::size_t entryIndex) {
    ForgetOnFailure forget(state_);
    if (!state_ || !state_->doc || profileIndex >= state_->profileSlots.size() ||
        profileIndex >= profiles.size())
        return reset(document, profiles);
    State& s = *state_;
    s.bind(document, profiles);
    const auto& list = s.profileSlots[profileIndex];
    // A profile that is off and had no slots has no findings to change.
    if (!profiles[profileIndex].enabled && list.empty())
        return;  // entries of a profile that is off count nowhere
    // If the profile was turned on or off, changed its entry count, or the index is past its
    // slots, the whole profile is redone.
    if (entryIndex >= list.size() || list.size() != profiles[profileIndex].entries.size() ||
        !profiles[profileIndex].enabled)
        return profileChanged(document, profiles, profileIndex);
    s.clear(list[entryIndex]);
    s.fill(list[entryIndex]);
    s.settle();
}

void HostsFindings::profileChanged(const HostsDocument& document, const std::vector<HostsProfile>& profiles,
                                   std::size_t profileIndex) {
    ForgetOnFailure forget(state_);
    // Needs the same number of profiles as before, since slots are listed by profile index.
    if (!state_ || !state_->doc || profileIndex >= state_->profileSlots.size() ||
        state_->profileSlots.size() != profiles.size())
        return reset(document, profiles);
    State& s = *state_;
    s.bind(document, profiles);
    s.addProfile(profileIndex);
    s.settle();
}

void HostsFindings::profileRenamed(const HostsDocument& document, const std::vector<HostsProfile>& profiles,
                                   std::size_t profileIndex) {
    ForgetOnFailure forget(state_);
    if (!state_ || !state_->doc || profileIndex >= state_->profileSlots.size() ||
        state_->profileSlots.size() != profiles.size())
        return reset(document, profiles);
    State& s = *state_;
    s.bind(document, profiles);
    // The name shows in the profile's own errors and in the warnings of every duplicate; the
    // keys stay as they were.
    for (std::uint32_t slot : s.profileSlots[profileIndex]) {
        if (!s.slots[slot].hasFindings()) continue;
        s.dropFindings(*s.slots[slot].findings.get());
        EntryView view;
        const std::string* profile = nullptr;
        s.viewOfSlot(s.slots[slot], view, profile);
        std::vector<HostsIssue> issues;
        addEntryIssues(issues, view, profile, HostsCheck::ipVersion(view.address).has_value());
        for (std::uint32_t i = 0; i < issues.size(); ++i) {
            SortKey key = s.keyFor(issues[i], 1, s.slots[slot].order, i);
            s.addFinding(std::move(key), std::move(issues[i]), s.slots[slot].findings.own());
        }
    }
    // Every group that has warnings is marked, since a warning's suffix and profile field can name
    // the profile.
    for (std::uint32_t g = 0; g < s.groups.size(); ++g)
        if (s.groups[g].occs.size() >= 2) s.markDirty(g);
    s.settle();
}

void HostsFindings::profilesChanged(const HostsDocument& document,
                                    const std::vector<HostsProfile>& profiles) {
    ForgetOnFailure forget(state_);
    if (!state_ || !state_->doc) return reset(document, profiles);
    State& s = *state_;
    s.bind(document, profiles);
    s.addProfiles();
    s.settle();
}

// With no state, returns an empty static list.
const std::vector<HostsIssue>& HostsFindings::issues() const {
    static const std::vector<HostsIssue> none;
    if (!state_) return none;
    // Rebuilt from the map in SortKey order only after a change; the reference stays valid until
    // the next change call.
    if (state_->listStale) {
        state_->list.clear();
        state_->list.reserve(state_->findings.size());
        for (const auto& [key, issue] : state_->findings) state_->list.push_back(issue);
        state_->listStale = false;
    }
    return state_->list;
}

std::size_t HostsFindings::errorCount() const {
    return state_ ? state_->errors : 0;
}

}  // namespace quillfern
