/*
 * Keeps the single process-wide MainBundle behind a mutex: set replaces it whole and current
 * returns a copy.
 */
#include "ferrowind/MainBundle.hpp"

#include <mutex>

namespace ferrowind {

namespace {
std::mutex& bundleMutex() {
    static std::mutex m;
    return m;
}
MainBundle& storedBundle() {
    static MainBundle b;
    return b;
}
}  // namespace

void MainBundle::set(MainBundle bundle) {
    std::lock_guard lock(bundleMutex());
    storedBundle() = std::move(bundle);
}

MainBundle MainBundle::current() {
    std::lock_guard lock(bundleMutex());
    return storedBundle();
}

}  // namespace ferrowind
