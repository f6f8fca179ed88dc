#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "quillfern/HostEntry.hpp"
#include "quillfern/Uuid.hpp"

namespace quillfern {

// A page's selection of hosts entries, by id, carried across changes of the entries. Edits keep
// ids, so the selection follows its ids (deleting entries leaves it as it was). Reading the file
// again gives entries new ids: then each selected entry is found again by its content, the match
// nearest its old position, and one that is not found leaves the selection.
class KeptSelection {
public:
    // The entries by position: how many positions there are, and the id and the entry at one
    // (none where a position holds no entry). Ids are asked far more often than entries, and a
    // big document answers them without reading its entry.
    struct Entries {
        std::size_t count = 0;
        std::function<std::optional<Uuid>(std::size_t)> id;
        std::function<std::optional<HostEntry>(std::size_t)> entry;
    };

    const std::set<Uuid>& ids() const { return _ids; }
    // The selection the user made, among these entries.
    void set(std::set<Uuid> ids, const Entries& entries);
    // The entries changed: carries the selection over. True when it changed.
    bool carry(const Entries& entries);

private:
    struct Held {
        Uuid id;
        std::size_t position;
        std::string content;
    };
    static std::string content(const HostEntry& entry);
    void remember(const Entries& entries);

    std::set<Uuid> _ids;
    std::vector<Held> held;  // the selected entries there are, in position order
    // An entry outside the selection: when it keeps its id, ids were kept and nothing was re-read.
    std::optional<Held> witness;
};

}  // namespace quillfern
