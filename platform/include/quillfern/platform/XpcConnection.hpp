#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "quillfern/platform/XpcFrame.hpp"

namespace quillfern::xpc {

// The socket that stands for a service name: /run/<name>.sock.
std::filesystem::path defaultSocketPath(std::string_view serviceName);

// The connecting side of one link to a service. Nothing happens until resume(); from then on the
// connection works on a private thread (its queue), where every handler runs:
// - the interface handler, at most once, when the service's hello names another interface than the
//   one expected; the connection then ends without sending anything;
// - the invalidation handler, exactly once, when the connection ends: nothing answered at the path,
//   the service refused this process, the service failed the peer requirement, the link broke, or
//   invalidate() was called;
// - per message, either its reply handler or its error handler (the link broke before the reply),
//   at most once.
// After the invalidation handler has run every handler is dropped, which releases what they hold.
class Connection {
public:
    using ReplyHandler = std::function<void(Reply)>;
    using ErrorHandler = std::function<void(const std::string& reason)>;

    explicit Connection(std::filesystem::path socketPath);
    // Invalidates, and waits for the private thread unless called on it.
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The code-signing requirement the serving process must meet (none: any process).
    void setPeerRequirement(std::string requirement);
    // The interface the service must name in its hello (unset: any).
    void setRemoteObjectInterface(std::string interfaceName);
    void setInterfaceHandler(std::function<void()> handler);
    void setInvalidationHandler(std::function<void()> handler);
    void resume();
    // Queues one request; sent once the service has accepted the link.
    void send(Request request, ReplyHandler replyHandler, ErrorHandler errorHandler);
    // Ends the connection; may be called from any thread, handlers included, and more than once.
    void invalidate();
    // Waits until the private thread has ended: once the connection is over and its handlers have
    // run and been dropped. It ends soon after invalidate(). Not from a handler.
    void waitUntilEnded();

private:
    struct State;
    std::shared_ptr<State> state;
    std::thread thread;
};

}  // namespace quillfern::xpc
