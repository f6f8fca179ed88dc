#pragma once

#include <stdexcept>
#include <string>

namespace quillfern {

// A refusal that carries one complete user-facing message; what() is that message.
class HostsApplyError : public std::runtime_error {
public:
    explicit HostsApplyError(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

// Brings a hosts text to the file. Both calls block their caller (the application runs them off
// its main thread) and throw on failure, HostsApplyError for the system's own messages.
class HostsApplier {
public:
    virtual ~HostsApplier() = default;
    // Puts the text into the hosts file, then flushes the DNS cache.
    virtual void write(const std::string& text) = 0;
    virtual void flush() = 0;
};

}  // namespace quillfern
