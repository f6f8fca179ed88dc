#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillfern {

// The daemon's identity, shared by the application and the daemon.
namespace HelperInfo {
inline constexpr std::string_view machServiceName = "com.vandrel.Quillfern.helper";
inline constexpr std::string_view plistName = "com.vandrel.Quillfern.helper.plist";
inline constexpr std::string_view version = "1";
inline constexpr std::string_view applicationIdentifier = "com.vandrel.Quillfern";
// A build setting (QUILLFERN_TEAM_ID).
std::string_view teamID();
// The peer must be the application.
const std::string& clientRequirement();
// The peer must be signed under the same developer team; names no identifier.
const std::string& helperRequirement();
}  // namespace HelperInfo

// The interface between application and daemon. A reply callback is called exactly once, after
// the work is done; an absent text means success, a present one is the message to show.
class QuillfernHelperProtocol {
public:
    using VersionReply = std::function<void(std::string)>;
    using Reply = std::function<void(std::optional<std::string>)>;

    // The name the daemon's hello gives for this interface.
    static constexpr std::string_view interfaceName = "QuillfernHelperProtocol";
    // The selectors the wire carries; nothing else is ever accepted.
    static constexpr std::string_view versionSelector = "versionWithReply:";
    static constexpr std::string_view writeHostsSelector = "writeHosts:reply:";
    static constexpr std::string_view flushDNSSelector = "flushDNSWithReply:";

    virtual ~QuillfernHelperProtocol() = default;
    virtual void versionWithReply(VersionReply reply) = 0;
    virtual void writeHosts(const std::string& text, Reply reply) = 0;
    virtual void flushDNSWithReply(Reply reply) = 0;
};

}  // namespace quillfern
