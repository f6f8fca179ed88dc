/*
 * Writes hosts text through the writer and flushes DNS with the writer's runner, throwing
 * HostsApplyError whenever either returns a message.
 */
#include "quillfern/DirectApplier.hpp"

namespace quillfern {

void DirectApplier::write(const std::string& text) {
    if (auto message = writer.write(text)) throw HostsApplyError(*message);
}

void DirectApplier::flush() {
    if (auto message = DNSFlush::run(*writer.runner)) throw HostsApplyError(*message);
}

}  // namespace quillfern
