#pragma once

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
// decides who is served). A stale socket left at the path is replaced; a live one or any other
// file is not. Throws std::system_error.
int listenOn(const std::filesystem::path& path);

// The listening socket systemd passed by socket activation (LISTEN_PID/LISTEN_FDS), or nothing when
// none was passed to this process. The variables are cleared so children don't see them. Throws
// std::runtime_error when the passed descriptor is not a listening Unix stream socket.
std::optional<int> systemdSocket();

// One request against the exported object: the three selectors of QuillfernHelperProtocol with
// exactly their arguments. Returns false, calling nothing, for anything else.
bool dispatch(QuillfernHelperProtocol& object, const Request& request, std::function<void(Reply)> reply);

// An accepted connection as the listener's delegate sees it.
class ExportedConnection {
public:
    explicit ExportedConnection(codesign::Peer peer) : peer_(peer) {}
    codesign::Peer peer() const { return peer_; }
    // The object that answers this connection's requests.
    void setExportedObject(std::shared_ptr<QuillfernHelperProtocol> object) { object_ = std::move(object); }
    void resume() { resumed_ = true; }

    std::shared_ptr<QuillfernHelperProtocol> exportedObject() const { return object_; }
    bool resumed() const { return resumed_; }

private:
    codesign::Peer peer_;
    std::shared_ptr<QuillfernHelperProtocol> object_;
    bool resumed_ = false;
};

// Accepts connections on a listening socket. Each accepted connection gets its own thread (its
// serial queue): the peer is checked against the connection requirement, the delegate is asked,
// and then its requests are answered one after another. A peer that fails the check or that the
// delegate refuses is closed without a word. A frame over the cap, a malformed frame, anything but
// a request, or a request outside the protocol closes that connection alone.
class Listener {
public:
    // Answers true after setting the exported object and resuming the connection.
    using Delegate = std::function<bool(ExportedConnection&)>;

    // Takes ownership of the listening socket.
    explicit Listener(int listeningSocket);
    // Stops accepting, ends the open connections and waits for their threads.
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Code-signing requirement every peer must meet; a requirement that can't be parsed refuses all.
    void setConnectionRequirement(std::string requirement);
    void setDelegate(Delegate delegate);
    void resume();

private:
    struct State;
    std::shared_ptr<State> state;
};

}  // namespace quillfern::xpc
