// What the hosts model leaves behind when memory runs out part-way: nothing held for good, and
// nothing half made that a later call goes on from.
//
// This file replaces operator new for the whole test program: it counts what this thread holds,
// and can make one allocation fail.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "quillfern/HostsCheck.hpp"
#include "quillfern/HostsDocument.hpp"
#include "quillfern/HostsFindings.hpp"

namespace {

// Being thread_local, allocations made on other threads neither change the count a test compares
// nor use up its countdown.
thread_local long held = 0;        // allocations made on this thread and not yet freed
thread_local long failAfter = -1;  // allocations still to succeed before one fails; -1: none fails

// Every replaced operator new comes here. With failAfter at 2, two calls succeed and count it down
// to 0, and the third throws bad_alloc and sets it back to -1, so only one allocation fails per
// arming. A failed allocation is never added to held.
void* allocate(std::size_t size) {
    if (failAfter == 0) {
        // Reset before throwing, so allocations made while unwinding or in the catch handler
        // succeed.
        failAfter = -1;
        throw std::bad_alloc();
    }
    if (failAfter > 0) --failAfter;
    // A zero size still asks for one byte, since malloc(0) may return null, and that null would be
    // taken as running out of memory.
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    ++held;
    return p;
}

void release(void* p) noexcept {
    // Deleting null must not lower the count, or held would drift below the true number of live
    // blocks.
    if (!p) return;
    --held;
    std::free(p);
}

// The allocation after `succeeding` more fails, once, within this scope.
struct FailingAllocation {
    explicit FailingAllocation(long succeeding) { failAfter = succeeding; }
    // Disarms even when the countdown never reached zero, so no allocation after the scope can
    // fail.
    ~FailingAllocation() { failAfter = -1; }
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;
};

}  // namespace

// Replacing the global forms sends every allocation in the program through the countdown,
// including those made by standard strings and containers.
void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
// The nothrow forms must not throw, so the injected failure comes back as nullptr.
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
// The sized and nothrow deletes ignore their extra argument; every form only balances the count.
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

namespace quillfern {
// Declared here so that gtest, through argument-dependent lookup, can print HostsIssue values in
// failure messages.
void PrintTo(const HostsIssue& issue, std::ostream* out);  // HostsFindingsTests.cpp
}  // namespace quillfern

using namespace quillfern;

// Failing the first allocation, then the second, and so on, the loop stops at the first pass whose
// parse finishes with no failure. Each pass checks that whatever the parse had already allocated
// before the throw was freed.
TEST(AllocationFailure, AParseThatFailsPartWayHoldsNothing) {
    const std::string text =
        "# hosts\n127.0.0.1 localhost\n\n# >>> Quillfern profile: Work >>>\n10.0.0.5 dev.test\n"
        "# <<< Quillfern profile: Work <<<\n# >>> Quillfern profile: Open >>>\n10.0.0.6 open.test\n";
    long failures = 0;
    for (long succeeding = 0;; ++succeeding) {
        // Measured per pass rather than against zero, because the test string and gtest's own
        // state already hold memory.
        const long before = held;
        bool failed = false;
        {
            FailingAllocation failing(succeeding);
            try {
                // doc dies inside the try, so after a parse that succeeds, its memory is freed
                // before the count is compared.
                HostsDocument doc = HostsDocument::parse(text);
            } catch (const std::bad_alloc&) {
                failed = true;
            }
        }
        EXPECT_EQ(held, before) << "failed after " << succeeding << " allocations";
        if (!failed) break;
        ++failures;
    }
    // Five or more failing passes means the parse allocated at least five times, so failures were
    // injected at several points and not only the first.
    EXPECT_GE(failures, 5);
}

TEST(AllocationFailure, FindingsThatFailPartWayStartAgainOnTheNextReport) {
    using Profiles = std::vector<HostsProfile>;
    // Pairs a label for SCOPED_TRACE with one kind of change and the matching incremental call on
    // HostsFindings.
    struct Report {
        const char* what;
        std::function<void(HostsDocument&, Profiles&, HostsFindings&)> make;
    };
    const Report reports[] = {
        {"full check", [](HostsDocument& doc, Profiles& profiles,
                          HostsFindings& findings) { findings.reset(doc, profiles); }},
        {"line switched",
         [](HostsDocument& doc, Profiles& profiles, HostsFindings& findings) {
             doc.lines[2].setEnabled(false);
             findings.lineChanged(doc, profiles, 2);
         }},
        {"line added",
         [](HostsDocument& doc, Profiles& profiles, HostsFindings& findings) {
             doc.append(HostEntry(Uuid::random(), "10.0.0.9", {"a.test", "c.test"}, "", true));
             findings.linesAppended(doc, profiles);
         }},
        {"line removed",
         [](HostsDocument& doc, Profiles& profiles, HostsFindings& findings) {
             doc.lines.erase(doc.lines.begin() + 2);
             findings.linesRemoved(doc, profiles);
         }},
        {"profile entry edited",
         [](HostsDocument& doc, Profiles& profiles, HostsFindings& findings) {
             // The profile entry now names localhost, a host the document also maps.
             profiles[0].entries[0].hostnames = {"localhost"};
             findings.profileEntryChanged(doc, profiles, 0, 0);
         }},
        {"profile renamed",
         [](HostsDocument& doc, Profiles& profiles, HostsFindings& findings) {
             profiles[0].name += "x";
             findings.profileRenamed(doc, profiles, 0);
         }},
        {"profile switched off",
         [](HostsDocument& doc, Profiles& profiles, HostsFindings& findings) {
             profiles[0].enabled = false;
             findings.profileChanged(doc, profiles, 0);
         }},
        {"profiles replaced",
         [](HostsDocument& doc, Profiles& profiles, HostsFindings& findings) {
             profiles.push_back(profiles[0]);
             findings.profilesChanged(doc, profiles);
         }},
    };
    for (const Report& report : reports) {
        SCOPED_TRACE(report.what);
        long failures = 0;
        for (long succeeding = 0;; ++succeeding) {
            // Document, profiles and findings are rebuilt on every pass, so each attempt starts
            // from the same state. They are made outside the FailingAllocation scope, so their
            // allocations never fail.
            HostsDocument doc = HostsDocument::parse(
                "127.0.0.1 localhost\n10.0.0.5 a.test\n10.0.0.6 A.TEST\nfoo\n127.0.0.1 LOCALHOST\n");
            Profiles profiles{
                HostsProfile(Uuid::random(), "Work", "s", true,
                             {HostEntry(Uuid::random(), "10.0.0.7", {"a.test", "b!"}, "", true)})};
            HostsFindings findings(doc, profiles);
            bool failed = false;
            {
                FailingAllocation failing(succeeding);
                try {
                    report.make(doc, profiles, findings);
                } catch (const std::bad_alloc&) {
                    failed = true;
                }
            }
            // Whatever the next report is, the findings are then those of a full check.
            doc.lines[1].setEnabled(false);
            findings.lineChanged(doc, profiles, 1);
            // ASSERT rather than EXPECT ends the whole test at the first mismatch, so later passes
            // don't repeat the same failure.
            ASSERT_EQ(findings.issues(), HostsCheck::check(doc, profiles))
                << "failed after " << succeeding << " allocations";
            if (!failed) break;
            ++failures;
        }
        // Each report has to allocate at least once, or its failure path was never exercised.
        EXPECT_GT(failures, 0);
    }
}
