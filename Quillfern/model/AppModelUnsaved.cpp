#include <algorithm>

#include "AppModel.hpp"
#include "quillfern/Text.hpp"

namespace quillfern {

namespace {

// Whether two entries give the same line (HostEntry::appendLine); ids are not written.
bool sameLine(const HostEntry& a, const HostEntry& b) {
    return a.enabled == b.enabled && a.address == b.address && a.hostnames == b.hostnames &&
           Text::trimmed(a.comment) == Text::trimmed(b.comment);
}

bool sameLines(const std::vector<HostEntry>& a, const std::vector<HostEntry>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameLine);
}

}  // namespace

bool AppModel::hasUnsavedChanges() const {
    return _profiles != _savedProfiles || renderDiffers();
}

// Whether doc and profiles render other than hostsText. A full render only when nothing is known
// about the present state: the render is the same as the last full one exactly when no edited
// line's text differs and the blocks are the same.
bool AppModel::renderDiffers() const {
    RenderBaseline& baseline = renderBaseline;
    if (baseline.valid && !baseline.lineFeedInEdit) {
        const bool same = baseline.differing.empty() && baseline.sameBlocks(_profiles);
        if (same) return !baseline.equalsText;
        if (baseline.equalsText) return true;
    }
    const bool equals = _doc.render(_profiles) == _hostsText;
    baseline.reset(equals, _profiles);
    return !equals;
}

const std::vector<HostsIssue>& AppModel::findings() const {
    if (!checkedCurrent) {
        checked.reset(_doc, _profiles);
        checkedCurrent = true;
    }
    return checked.issues();
}

void AppModel::reportProfiles(const ProfilesChange& what) {
    if (!checkedCurrent || what.kind == ProfilesChange::Kind::none) return;
    if (reportedChanges == 0) {
        checkedCurrent = false;
        return;
    }
    switch (what.kind) {
        case ProfilesChange::Kind::none:
            break;
        case ProfilesChange::Kind::entry:
            checked.profileEntryChanged(_doc, _profiles, what.profile, what.entry);
            break;
        case ProfilesChange::Kind::renamed:
            checked.profileRenamed(_doc, _profiles, what.profile);
            break;
        case ProfilesChange::Kind::profile:
            checked.profileChanged(_doc, _profiles, what.profile);
            break;
        case ProfilesChange::Kind::any:
            checkedCurrent = false;
            break;
    }
}

void AppModel::RenderBaseline::keep(std::size_t index, const HostsLine& line) {
    if (valid) before.try_emplace(index, line.text());
}

void AppModel::RenderBaseline::compare(std::size_t index, const HostsLine& line) {
    if (!valid) return;
    const std::string text = line.text();
    // A line feed inside a line's text would move the lines after it in the render.
    if (text.find('\n') != std::string::npos) lineFeedInEdit = true;
    if (text == before.at(index)) {
        differing.erase(index);
    } else {
        differing.insert(index);
    }
}

bool AppModel::RenderBaseline::sameBlocks(const std::vector<HostsProfile>& profiles) const {
    std::size_t next = 0;
    for (const HostsProfile& profile : profiles) {
        if (!profile.enabled) continue;
        if (next == blocks.size()) return false;
        const Block& block = blocks[next++];
        if (!sameLines(block.entries, profile.entries) || block.marker != profile.markerName()) return false;
    }
    return next == blocks.size();
}

void AppModel::RenderBaseline::reset(bool equals, const std::vector<HostsProfile>& profiles) {
    valid = true;
    equalsText = equals;
    blocks.clear();
    for (const HostsProfile& profile : profiles) {
        if (profile.enabled) blocks.push_back({profile.markerName(), profile.entries});
    }
    before.clear();
    differing.clear();
    lineFeedInEdit = false;
}

}  // namespace quillfern
