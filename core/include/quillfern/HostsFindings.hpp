#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "quillfern/HostsCheck.hpp"
#include "quillfern/HostsDocument.hpp"

namespace quillfern {

// The findings of HostsCheck::check kept current one change at a time. Made from a document and
// its profiles (a full check); after each change of either, the caller says what changed and
// passes the document and the profiles as they are now; issues() then holds exactly what
// HostsCheck::check(document, profiles) would give, in the same order.
//
// The caller must report every change, in the order made, before reading issues() again; when
// unsure what changed, reset(). A change that is reported but did not happen costs time only.
// A report that throws (memory ran out) leaves no findings, and the next one checks in full.
class HostsFindings {
public:
    // No document yet: no findings.
    HostsFindings();
    HostsFindings(const HostsDocument& document, const std::vector<HostsProfile>& profiles);
    HostsFindings(const HostsFindings&);
    HostsFindings(HostsFindings&&) noexcept;
    HostsFindings& operator=(const HostsFindings&);
    HostsFindings& operator=(HostsFindings&&) noexcept;
    ~HostsFindings();

    // Starts again with a full check.
    void reset(const HostsDocument& document, const std::vector<HostsProfile>& profiles);

    // The document's line at this position changed in place: its entry was edited, switched on
    // or off, set or taken away.
    void lineChanged(const HostsDocument& document, const std::vector<HostsProfile>& profiles,
                     std::size_t index);
    // Lines were added at the end of the document (HostsDocument::append).
    void linesAppended(const HostsDocument& document, const std::vector<HostsProfile>& profiles);
    // Lines were removed, anywhere; the others kept their order and content.
    void linesRemoved(const HostsDocument& document, const std::vector<HostsProfile>& profiles);

    // The entry at entryIndex of the profile at profileIndex changed in place (edited, on or off).
    void profileEntryChanged(const HostsDocument& document, const std::vector<HostsProfile>& profiles,
                             std::size_t profileIndex, std::size_t entryIndex);
    // Anything else about the profile at this position changed: its name, whether it is on, its
    // entries added, removed or reordered.
    void profileChanged(const HostsDocument& document, const std::vector<HostsProfile>& profiles,
                        std::size_t profileIndex);
    // Only the name of the profile at this position changed (a keystroke in its name field).
    void profileRenamed(const HostsDocument& document, const std::vector<HostsProfile>& profiles,
                        std::size_t profileIndex);
    // Profiles were added, removed or reordered (or anything else about the list changed).
    void profilesChanged(const HostsDocument& document, const std::vector<HostsProfile>& profiles);

    // Every finding, sorted as HostsCheck::check sorts them.
    const std::vector<HostsIssue>& issues() const;
    // How many of them are errors.
    std::size_t errorCount() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace quillfern
