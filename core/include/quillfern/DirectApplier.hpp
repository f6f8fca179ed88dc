#pragma once

#include <string>

#include "quillfern/HostsApplier.hpp"
#include "quillfern/HostsWriter.hpp"

namespace quillfern {

// A HostsApplier that writes in the calling process, for a process that may write the hosts file
// itself. Blocking, like every applier; failures throw HostsApplyError with the writer's message.
class DirectApplier final : public HostsApplier {
public:
    HostsWriter writer;

    explicit DirectApplier(HostsWriter writer) : writer(std::move(writer)) {}

    void write(const std::string& text) override;
    void flush() override;
};

}  // namespace quillfern
