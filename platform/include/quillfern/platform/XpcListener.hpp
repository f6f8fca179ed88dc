#pragma once

#include <sys/types.h>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quillfern/HelperInfo.hpp"
#include "quillfern/platform/CodeSign.hpp"
#include "quillfern/platform/XpcFrame.hpp"

namespace quillfern::xpc {

// A listening Unix stream socket bound to the path, reachable by every local user (the peer check
// decides who is served). Its folder must be a real folder (not a link) of root or of this
// process's user that neither its group nor others may write; any other is refused (EPERM), as
// whoever may change the folder could swap the socket. A stale socket left at the path is
// replaced; a live one or any other file is not. Throws std::system_error.
int listenOn(const std::filesystem::path& path);

// How many connections may wait to be accepted. Kept short: the queue is first come, first served,
// so a storm of connections that will be refused must not stand in front of a client for long;
// clients wait for room in short turns.
inline constexpr int waitingConnections = 64;

// The listening socket systemd passed by socket activation (LISTEN_PID/LISTEN_FDS), or nothing when
// none was passed to this process. The variables are cleared so children don't see them. Throws
// std::runtime_error when the passed descriptor is not a listening Unix stream socket.
std::optional<int> systemdSocket();

// One request against the exported object: the three selectors of QuillfernHelperProtocol with
// exactly their arguments. Returns false, calling nothing, for anything else.
bool dispatch(QuillfernHelperProtocol& object, const Request& request, std::function<void(Reply)> reply);

// Whether the user is root or a member of the group (as its primary group or in the group list),
// looked up in the user database now, so a membership given or taken a moment ago counts. A group
// that doesn't exist has no members.
bool isRootOrMember(uid_t uid, const std::string& group);

// The interface an exported object answers, named in the hello.
struct Interface {
    std::string name;
    std::string version;
};

// An accepted connection as the listener's delegate sees it.
class ExportedConnection {
public:
    explicit ExportedConnection(codesign::Peer peer, std::filesystem::path executable = {})
        : peer_(peer), executable_(std::move(executable)) {}
    codesign::Peer peer() const { return peer_; }
    // The peer's executable as it was checked.
    const std::filesystem::path& executable() const { return executable_; }
    // What the hello names; unset, QuillfernHelperProtocol without a version.
    void setExportedInterface(Interface interface) { interface_ = std::move(interface); }
    // The object that answers this connection's requests.
    void setExportedObject(std::shared_ptr<QuillfernHelperProtocol> object) { object_ = std::move(object); }
    void resume() { resumed_ = true; }

    const Interface& exportedInterface() const { return interface_; }
    std::shared_ptr<QuillfernHelperProtocol> exportedObject() const { return object_; }
    bool resumed() const { return resumed_; }

private:
    codesign::Peer peer_;
    std::filesystem::path executable_;
    Interface interface_{std::string(QuillfernHelperProtocol::interfaceName), "-"};
    std::shared_ptr<QuillfernHelperProtocol> object_;
    bool resumed_ = false;
};

// How much work the listener takes on.
struct ListenerLimits {
    // Connections served at once; further ones are closed as soon as they are accepted, unread.
    std::size_t maxConnections = 32;
    // Of those, how many one user other than root may hold, and how many only root may use, so
    // that no user can shut out another or root.
    std::size_t perUserConnections = 4;
    std::size_t keptForRoot = 4;
    // How long a connection is served from its accepting; a request under way is finished.
    std::chrono::milliseconds lifetime{30000};
    // How long the answer of the user database for one user is reused, so a flood of refused
    // connections costs a lookup a second, not one each.
    std::chrono::milliseconds admissionMemory{1000};
    // Refused connections are reported together, at most once in this time.
    std::chrono::milliseconds refusalSummaryTime{10000};
    // The whole peer check, from accepting to the hello.
    std::chrono::milliseconds peerCheckTime{5000};
    // How long a served connection may send nothing, and how long a message may take from its
    // first byte to its last.
    std::chrono::milliseconds quietTime{10000};
    std::chrono::milliseconds frameTime{10000};
    // How long sending a reply may block on a peer that doesn't read.
    std::chrono::milliseconds sendTime{10000};
};

// Accepts connections on a listening socket. Each accepted connection gets its own thread (its
// serial queue): the peer is checked against the connection requirement, the delegate is asked,
// and then its requests are answered one after another. A peer that fails the check or that the
// delegate refuses is closed without a word. A frame over the cap, a malformed frame, anything but
// a request, a request outside the protocol, a message sent by another process than the one that
// connected, anything sent before the hello, or a time limit passing closes that connection alone.
class Listener {
public:
    // Answers true after setting the exported object and resuming the connection.
    using Delegate = std::function<bool(ExportedConnection&)>;
    // Runs a connection's work on a thread of its own; throws std::system_error when it can't.
    using ThreadStarter = std::function<void(std::function<void()> work)>;

    // Takes ownership of the listening socket.
    explicit Listener(int listeningSocket);
    // Stops accepting, ends the open connections and waits for their threads.
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Code-signing requirement every peer must meet; a requirement that can't be parsed refuses all.
    void setConnectionRequirement(std::string requirement);
    // Only root and the group's members are admitted; anyone else is closed at once, before any
    // of their files is opened. A user's answer is reused for ListenerLimits::admissionMemory.
    // Unset: every user goes on to the peer check.
    void setAdmittedGroup(std::string group);
    void setLimits(ListenerLimits limits);
    // Where refusals are reported (one line, rate limited); unset: nowhere.
    void setJournal(std::function<void(const std::string& line)> journal);
    // For tests: how connection threads are started.
    void setThreadStarter(ThreadStarter starter);
    void setDelegate(Delegate delegate);
    // Set everything above first.
    void resume();

private:
    struct State;
    std::shared_ptr<State> state;
};

}  // namespace quillfern::xpc
