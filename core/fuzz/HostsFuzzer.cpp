// Any bytes must parse, render and check without a crash or an exception, and the properties the
// rest of the system relies on must hold.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "quillfern/HostsCheck.hpp"
#include "quillfern/HostsDocument.hpp"
#include "quillfern/HostsFindings.hpp"
#include "quillfern/Text.hpp"
#include "quillfern/Utf8.hpp"

using namespace quillfern;

namespace {

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

bool allValidUtf8(const std::vector<HostsProfile>& profiles) {
    for (const auto& p : profiles) {
        if (!isValidUtf8(p.name) || !isValidUtf8(p.symbol)) return false;
        for (const auto& e : p.entries) {
            if (!isValidUtf8(e.address) || !isValidUtf8(e.comment)) return false;
            for (const auto& n : e.hostnames)
                if (!isValidUtf8(n)) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    HostsDocument document = HostsDocument::parse(text);

    // Without blocks every line is written back as read (a lone line feed is the one exception).
    if (document.blocks.empty() && text != "\n")
        require(document.render({}) == text, "plain text round trip");

    std::vector<HostsProfile> profiles = document.merge({});
    require(profiles.size() == document.blocks.size(), "one profile per block");
    std::string rendered = document.render(profiles);

    // What was written reads back as the same blocks' entries.
    HostsDocument again = HostsDocument::parse(rendered);
    for (const auto& profile : profiles) {
        bool found = false;
        for (const auto& block : again.blocks)
            if (block.name == profile.markerName()) found = true;
        require(found, "a profile that is on is read back as a block");
    }

    // Findings and verdicts are always displayable text; the kept findings are the check's.
    auto issues = HostsCheck::check(document, profiles);
    for (const auto& issue : issues) require(isValidUtf8(issue.message), "finding text");
    require(HostsFindings(document, profiles).issues() == issues, "kept findings equal the check");
    for (std::string_view t : {text, std::string_view(rendered)})
        if (auto problem = HostsCheck::writeProblem(t, HostsCheck::writeLimit))
            require(isValidUtf8(*problem), "verdict text");

    // An entry without findings reads back from its own line unchanged.
    for (const auto& entry : document.entries()) {
        if (!HostsCheck::entryIssues(entry, std::nullopt).empty()) continue;
        auto back = HostEntry::fromLine(entry.line());
        require(back.has_value(), "valid entry reads back");
        require(back->address == entry.address && back->hostnames == entry.hostnames &&
                    back->enabled == entry.enabled && back->comment == Text::trimmed(entry.comment),
                "valid entry round trip");
    }

    // The stored form never throws and, for valid UTF-8, reads back the same.
    nlohmann::json json = profiles;
    std::string stored = json.dump(2);
    auto read = nlohmann::json::parse(stored).get<std::vector<HostsProfile>>();
    if (allValidUtf8(profiles)) require(read == profiles, "profiles JSON round trip");
    return 0;
}
