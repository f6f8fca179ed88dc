// What the hosts model leaves behind when memory runs out part-way: nothing held for good.
//
// This file replaces operator new for the whole test program: it counts what this thread holds,
// and can make one allocation fail.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "quillfern/HostsDocument.hpp"

namespace {

thread_local long held = 0;        // allocations made on this thread and not yet freed
thread_local long failAfter = -1;  // allocations still to succeed before one fails; -1: none fails

void* allocate(std::size_t size) {
    if (failAfter == 0) {
        failAfter = -1;
        throw std::bad_alloc();
    }
    if (failAfter > 0) --failAfter;
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    ++held;
    return p;
}

void release(void* p) noexcept {
    if (!p) return;
    --held;
    std::free(p);
}

// The allocation after `succeeding` more fails, once, within this scope.
struct FailingAllocation {
    explicit FailingAllocation(long succeeding) { failAfter = succeeding; }
    ~FailingAllocation() { failAfter = -1; }
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;
};

}  // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept {
    return operator new(size, nothrow);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    release(p);
}

using namespace quillfern;

TEST(AllocationFailure, AParseThatFailsPartWayHoldsNothing) {
    const std::string text =
        "# hosts\n127.0.0.1 localhost\n\n# >>> Quillfern profile: Work >>>\n10.0.0.5 dev.test\n"
        "# <<< Quillfern profile: Work <<<\n# >>> Quillfern profile: Open >>>\n10.0.0.6 open.test\n";
    long failures = 0;
    for (long succeeding = 0;; ++succeeding) {
        const long before = held;
        bool failed = false;
        {
            FailingAllocation failing(succeeding);
            try {
                HostsDocument doc = HostsDocument::parse(text);
            } catch (const std::bad_alloc&) {
                failed = true;
            }
        }
        EXPECT_EQ(held, before) << "failed after " << succeeding << " allocations";
        if (!failed) break;
        ++failures;
    }
    EXPECT_GE(failures, 5);
}
