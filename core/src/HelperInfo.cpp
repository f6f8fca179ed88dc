/*
 * Builds code-signing requirement texts from the team identifier fixed at build time; the build
 * stops if QUILLFERN_TEAM_ID is not defined.
 */
#include "quillfern/HelperInfo.hpp"

#ifndef QUILLFERN_TEAM_ID
#error "QUILLFERN_TEAM_ID must be set by the build"
#endif

namespace quillfern::HelperInfo {

std::string_view teamID() { return QUILLFERN_TEAM_ID; }

const std::string& clientRequirement() {
    // Built on the first call and kept in a static. The client must match applicationIdentifier
    // and the team.
    static const std::string text = "identifier \"" + std::string(applicationIdentifier) +
                                    "\" and anchor apple generic and certificate leaf[subject.OU] = \"" +
                                    std::string(teamID()) + "\"";
    return text;
}

const std::string& helperRequirement() {
    // The helper requirement checks the team only.
    static const std::string text =
        "anchor apple generic and certificate leaf[subject.OU] = \"" + std::string(teamID()) + "\"";
    return text;
}

}  // namespace quillfern::HelperInfo
