#pragma once

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "quillfern/HostsApplier.hpp"
#include "quillfern/platform/XpcConnection.hpp"

namespace quillfern {

// The application's HostsApplier: every write and flush goes to QuillfernHelper, each call over a
// connection of its own. Both calls block their caller until the first of the helper's reply, a
// broken link or the connection's invalidation decides the result; the model runs them off its
// main thread. A call that no event decides within its time limit ends as unreachable, so a helper
// that accepts a request and never answers can't hold the caller for good. A call returns only
// once its connection's thread has ended, which it does soon after the decision. Failures throw
// HostsApplyError with the message to show.
class HelperClient final : public HostsApplier {
public:
    static constexpr std::chrono::milliseconds defaultTimeLimit{60000};

    // Tests shorten the limit.
    explicit HelperClient(std::chrono::milliseconds timeLimit = defaultTimeLimit) : timeLimit(timeLimit) {}

    // Points the client at another socket than the helper's own, for development and tests.
    static constexpr const char* socketVariable = "QUILLFERN_HELPER_SOCKET";
    // The helper's socket: the variable's value when set, otherwise the service name's socket.
    static std::filesystem::path socketPath();

    static constexpr const char* notAnsweringText =
        "Quillfern Helper isn't answering. Check it's on in Quillfern \u203A Helper.";
    static constexpr const char* unreachablePrefix = "Couldn't reach Quillfern Helper: ";
    static constexpr const char* unexpectedInterfaceText = "Quillfern Helper has an unexpected interface.";
    // The reason given when the time limit passes: "No answer came within 60 seconds."
    static std::string noAnswerText(std::chrono::milliseconds timeLimit);

    void write(const std::string& text) override;
    void flush() override;

    // The connection of one call, shared by the call's guard and its handlers.
    class Connection {
    public:
        explicit Connection(const std::filesystem::path& socket) : raw(socket) {}
        xpc::Connection raw;
    };

    // What a call's caller is resumed with: no message for success, otherwise the message of the
    // HostsApplyError it throws (thrown on the caller's own thread).
    using Continuation = std::promise<std::optional<std::string>>;

    // The completion guard of one call: the first event decides the result, exactly once; later
    // events find nothing to complete.
    class Once {
    public:
        Once(Continuation cont, std::shared_ptr<Connection> conn)
            : cont(std::move(cont)), conn(std::move(conn)) {}
        // No message: success. A message, even an empty one: HostsApplyError with that message.
        void finish(const std::optional<std::string>& message);
        // Waits until the connection's thread has ended, which it does soon after finish; not from
        // one of the connection's handlers.
        void waitForConnection();

    private:
        std::mutex lock;
        std::optional<Continuation> cont;
        std::shared_ptr<Connection> conn;
    };

private:
    std::chrono::milliseconds timeLimit;

    template <typename Send>
    void call(Send send) const;
    static std::shared_ptr<Once> sendWriteHosts(Continuation continuation, const std::string& text);
    static std::shared_ptr<Once> sendFlushDNS(Continuation continuation);
    static std::shared_ptr<Once> send(Continuation continuation, xpc::Request request);
};

}  // namespace quillfern
