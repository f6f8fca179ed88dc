#include "quillfern/HostsFindings.hpp"

#include <algorithm>

namespace quillfern {

struct HostsFindings::State {
    std::vector<HostsIssue> issues;
    std::size_t errors = 0;

    void recompute(const HostsDocument& document, const std::vector<HostsProfile>& profiles) {
        issues = HostsCheck::check(document, profiles);
        errors =
            static_cast<std::size_t>(std::count_if(issues.begin(), issues.end(), [](const HostsIssue& i) {
                return i.level == HostsIssue::Level::error;
            }));
    }
};

HostsFindings::HostsFindings() : state_(std::make_unique<State>()) {}

HostsFindings::HostsFindings(const HostsDocument& document, const std::vector<HostsProfile>& profiles)
    : HostsFindings() {
    reset(document, profiles);
}

HostsFindings::HostsFindings(const HostsFindings& other) : state_(std::make_unique<State>(*other.state_)) {}
HostsFindings::HostsFindings(HostsFindings&& other) noexcept : state_(std::move(other.state_)) {}
HostsFindings& HostsFindings::operator=(const HostsFindings& other) {
    if (this != &other) state_ = std::make_unique<State>(*other.state_);
    return *this;
}
HostsFindings& HostsFindings::operator=(HostsFindings&& other) noexcept {
    state_ = std::move(other.state_);
    return *this;
}
HostsFindings::~HostsFindings() = default;

void HostsFindings::reset(const HostsDocument& document, const std::vector<HostsProfile>& profiles) {
    if (!state_) state_ = std::make_unique<State>();
    state_->recompute(document, profiles);
}

void HostsFindings::lineChanged(const HostsDocument& document, const std::vector<HostsProfile>& profiles,
                                std::size_t) {
    reset(document, profiles);
}

void HostsFindings::linesAppended(const HostsDocument& document, const std::vector<HostsProfile>& profiles) {
    reset(document, profiles);
}

void HostsFindings::linesRemoved(const HostsDocument& document, const std::vector<HostsProfile>& profiles) {
    reset(document, profiles);
}

void HostsFindings::profileEntryChanged(const HostsDocument& document,
                                        const std::vector<HostsProfile>& profiles, std::size_t, std::size_t) {
    reset(document, profiles);
}

void HostsFindings::profileChanged(const HostsDocument& document, const std::vector<HostsProfile>& profiles,
                                   std::size_t) {
    reset(document, profiles);
}

void HostsFindings::profilesChanged(const HostsDocument& document,
                                    const std::vector<HostsProfile>& profiles) {
    reset(document, profiles);
}

const std::vector<HostsIssue>& HostsFindings::issues() const {
    static const std::vector<HostsIssue> none;
    return state_ ? state_->issues : none;
}

std::size_t HostsFindings::errorCount() const {
    return state_ ? state_->errors : 0;
}

}  // namespace quillfern
