#include "HelperClient.hpp"

#include <cstdlib>

#include "quillfern/HelperInfo.hpp"

namespace quillfern {

std::filesystem::path HelperClient::socketPath() {
    const char* override = std::getenv(socketVariable);
    if (override != nullptr && *override != '\0') return override;
    return xpc::defaultSocketPath(HelperInfo::machServiceName);
}

std::string HelperClient::noAnswerText(std::chrono::milliseconds timeLimit) {
    const auto count = timeLimit.count();
    std::string amount = std::to_string(count / 1000);
    if (count % 1000 != 0) {
        std::string fraction = std::to_string(1000 + count % 1000).substr(1);
        while (fraction.back() == '0') fraction.pop_back();
        amount += "." + fraction;
    }
    return "No answer came within " + amount + (count == 1000 ? " second." : " seconds.");
}

void HelperClient::write(const std::string& text) {
    call([&](Continuation continuation) { return sendWriteHosts(std::move(continuation), text); });
}

void HelperClient::flush() {
    call([](Continuation continuation) { return sendFlushDNS(std::move(continuation)); });
}

template <typename Send>
void HelperClient::call(Send send) const {
    Continuation continuation;
    auto result = continuation.get_future();
    std::shared_ptr<Once> once = send(std::move(continuation));
    // Whatever comes first, an event or the time limit, decides; the guard keeps it to one.
    if (result.wait_for(timeLimit) != std::future_status::ready)
        once->finish(unreachablePrefix + noAnswerText(timeLimit));
    // No thread of the call outlives it: a connection thread still ending while the process exits
    // would run its thread-local clean-up (OpenSSL's among it) against the exit's own. Holding the
    // guard meanwhile also keeps that thread from releasing the connection, and so from detaching.
    once->waitForConnection();
    if (auto message = result.get()) throw HostsApplyError(*message);
}

std::shared_ptr<HelperClient::Once> HelperClient::sendWriteHosts(Continuation continuation,
                                                                 const std::string& text) {
    return send(std::move(continuation), {std::string(QuillfernHelperProtocol::writeHostsSelector), {text}});
}

std::shared_ptr<HelperClient::Once> HelperClient::sendFlushDNS(Continuation continuation) {
    return send(std::move(continuation), {std::string(QuillfernHelperProtocol::flushDNSSelector), {}});
}

std::shared_ptr<HelperClient::Once> HelperClient::send(Continuation continuation, xpc::Request request) {
    auto conn = std::make_shared<Connection>(socketPath());
    auto once = std::make_shared<Once>(std::move(continuation), conn);
    conn->raw.setRemoteObjectInterface(std::string(QuillfernHelperProtocol::interfaceName));
    // The helper must be signed under our developer team.
    conn->raw.setPeerRequirement(HelperInfo::helperRequirement());
    conn->raw.setInterfaceHandler([once] { once->finish(std::string(unexpectedInterfaceText)); });
    conn->raw.setInvalidationHandler([once] { once->finish(std::string(notAnsweringText)); });
    conn->raw.resume();
    conn->raw.send(
        std::move(request), [once](xpc::Reply reply) { once->finish(reply.value); },
        [once](const std::string& reason) { once->finish(unreachablePrefix + reason); });
    return once;
}

void HelperClient::Once::waitForConnection() {
    conn->raw.waitUntilEnded();
}

void HelperClient::Once::finish(const std::optional<std::string>& message) {
    std::optional<Continuation> taken;
    {
        std::lock_guard guard(lock);
        taken.swap(cont);
    }
    if (!taken) return;
    // An empty text is a message too, so it fails the call.
    taken->set_value(message);
    // Ends the link; its invalidation handler then finds nothing left to complete.
    conn->raw.invalidate();
}

}  // namespace quillfern
