/*
 * Sends the privileged helper its two requests, writing the hosts text and flushing the DNS cache,
 * and blocks the caller until an answer comes. Each request opens its own connection, whose peer
 * must meet the helper's requirement. The reply, a send failure and the connection's invalidation
 * all report to one shared Once object. Once completes the waiting future with whichever result
 * comes first and then invalidates the link. A result holding a message is thrown as
 * HostsApplyError; no message means success.
 */
#include "HelperClient.hpp"

#include <cstdlib>

#include "quillfern/HelperInfo.hpp"

namespace quillfern {

std::filesystem::path HelperClient::socketPath() {
    // A set, non-empty environment value replaces the default socket path; an empty value counts
    // as unset.
    const char* override = std::getenv(socketVariable);
    if (override != nullptr && *override != '\0') return override;
    return xpc::defaultSocketPath(HelperInfo::machServiceName);
}

void HelperClient::write(const std::string& text) {
    call([&](Continuation continuation) { sendWriteHosts(std::move(continuation), text); });
}

void HelperClient::flush() {
    call([](Continuation continuation) { sendFlushDNS(std::move(continuation)); });
}

template <typename Send>
void HelperClient::call(Send send) {
    Continuation continuation;
    auto result = continuation.get_future();
    send(std::move(continuation));
    // Blocks the calling thread until Once::finish sets the value; a reply without a value returns
    // normally.
    if (auto message = result.get()) throw HostsApplyError(*message);
}

void HelperClient::sendWriteHosts(Continuation continuation, const std::string& text) {
    send(std::move(continuation), {std::string(QuillfernHelperProtocol::writeHostsSelector), {text}});
}

void HelperClient::sendFlushDNS(Continuation continuation) {
    send(std::move(continuation), {std::string(QuillfernHelperProtocol::flushDNSSelector), {}});
}

void HelperClient::send(Continuation continuation, xpc::Request request) {
    // The connection is shared so that Once can invalidate it after whichever handler finishes
    // first.
    auto conn = std::make_shared<Connection>(socketPath());
    auto once = std::make_shared<Once>(std::move(continuation), conn);
    // The helper must be signed under our developer team.
    conn->raw.setPeerRequirement(HelperInfo::helperRequirement());
    conn->raw.setInvalidationHandler([once] { once->finish(std::string(notAnsweringText)); });
    conn->raw.resume();
    conn->raw.send(
        std::move(request), [once](xpc::Reply reply) { once->finish(reply.value); },
        [once](const std::string& reason) { once->finish(unreachablePrefix + reason); });
}

void HelperClient::Once::finish(const std::optional<std::string>& message) {
    std::optional<Continuation> taken;
    {
        std::lock_guard guard(lock);
        // Taking the continuation out under the lock lets only the first finish complete it; later
        // calls find it empty.
        taken.swap(cont);
    }
    if (!taken) return;
    // An empty text is a message too, so it fails the call.
    taken->set_value(message);
    // Ends the link; its invalidation handler then finds nothing left to complete.
    conn->raw.invalidate();
}

}  // namespace quillfern
