/*
 * Keeps a selection of entry ids meaningful when the entries change. remember records each
 * selected entry's id, position and content key, plus one unselected witness; carry checks whether
 * all of those still sit at their positions, then whether their ids survive anywhere, and only
 * otherwise matches the lost entries by content. set must come before carry, which works from what
 * remember last recorded.
 */
#include "components/KeptSelection.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace quillfern {

// NUL separators keep the field boundaries distinct inside the key.
std::string KeptSelection::content(const HostEntry& entry) {
    std::string text = entry.address;
    text += '\0';
    text += entry.hostnamesText();
    text += '\0';
    text += entry.comment;
    text += '\0';
    text += entry.enabled ? "on" : "off";
    return text;
}

void KeptSelection::set(std::set<Uuid> ids, const Entries& entries) {
    _ids = std::move(ids);
    remember(entries);
}

void KeptSelection::remember(const Entries& entries) {
    held.clear();
    witness.reset();
    if (_ids.empty()) return;
    // The entry outside the selection nearest its first entry: the next one, else the last before.
    std::optional<std::size_t> before, after;
    for (std::size_t position = 0; position < entries.count; ++position) {
        const std::optional<Uuid> id = entries.id(position);
        if (!id) continue;
        if (_ids.contains(*id)) {
            held.push_back({*id, position, content(*entries.entry(position))});
        } else if (held.empty()) {
            before = position;
        } else if (!after) {
            after = position;
        }
    }
    // For example, with positions 3 and 4 selected among six entries, before ends at 2 and after
    // at 5, so the witness is position 5.
    if (const std::optional<std::size_t> outside = after ? after : before) {
        witness = Held{*entries.id(*outside), *outside, {}};
    }
}

bool KeptSelection::carry(const Entries& entries) {
    if (_ids.empty()) return false;
    const auto stays = [&](const Held& h) {
        // An entry counts as unmoved only if its old position is still in range and holds the same
        // id.
        return h.position < entries.count && entries.id(h.position) == h.id;
    };
    // Nothing moved: the common case of an edit in place, which may have changed the content.
    if (std::all_of(held.begin(), held.end(), stays) && (!witness || stays(*witness))) {
        for (Held& h : held) h.content = content(*entries.entry(h.position));
        return false;
    }

    std::unordered_set<Uuid> wanted;
    for (const Held& h : held) wanted.insert(h.id);
    if (witness) wanted.insert(witness->id);
    std::set<Uuid> kept;
    bool witnessKept = false;
    for (std::size_t position = 0; position < entries.count; ++position) {
        const std::optional<Uuid> id = entries.id(position);
        if (!id || !wanted.contains(*id)) continue;
        if (witness && *id == witness->id) {
            witnessKept = true;
        } else {
            kept.insert(*id);
        }
    }

    // Ids were kept and every selected entry is gone: they were deleted, and deleting leaves the
    // selection as it was.
    if (kept.empty() && witnessKept) {
        remember(entries);
        return false;
    }

    // The rest were read again: find each by its content, nearest its old position.
    std::unordered_map<std::string, std::vector<std::size_t>> candidates;
    for (const Held& h : held) {
        // Only selected entries whose ids are gone are looked up; entries with equal content share
        // one candidate list.
        if (!kept.contains(h.id)) candidates.emplace(h.content, std::vector<std::size_t>{});
    }
    if (!candidates.empty()) {
        for (std::size_t position = 0; position < entries.count; ++position) {
            const std::optional<Uuid> id = entries.id(position);
            // Entries whose ids were kept are never claimed by a content match.
            if (!id || kept.contains(*id)) continue;
            if (auto match = candidates.find(content(*entries.entry(position))); match != candidates.end())
                match->second.push_back(position);
        }
    }
    std::set<Uuid> carried = kept;
    for (const Held& h : held) {
        if (kept.contains(h.id)) continue;
        std::vector<std::size_t>& places = candidates[h.content];
        if (places.empty()) continue;
        // Ties go to the earliest listed, which is the lower position, because candidates are
        // gathered in position order.
        const auto distance = [&](std::size_t p) { return p > h.position ? p - h.position : h.position - p; };
        const auto nearest =
            std::min_element(places.begin(), places.end(),
                             [&](std::size_t a, std::size_t b) { return distance(a) < distance(b); });
        carried.insert(*entries.id(*nearest));
        // Erasing the chosen position stops two identical selected entries from landing on the
        // same entry.
        places.erase(nearest);
    }

    const bool changed = carried != _ids;
    _ids = std::move(carried);
    remember(entries);
    return changed;
}

}  // namespace quillfern
