#pragma once

#include "loomstead/MoreAppsFeed.hpp"
#include "loomstead/MoreAppsLoader.hpp"

#include <optional>
#include <utility>

namespace loomstead {

// The last feed a list loaded or fetched in this process, with its source. Main thread only.
std::optional<std::pair<MoreAppsFeed, MoreAppsSource>>& moreAppsMemo();

}  // namespace loomstead
