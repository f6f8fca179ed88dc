// The fast roads against the plain ones: after every random edit of a document and its profiles,
// the kept findings equal a full check, and the document's lines (switched or edited in place)
// render and compare exactly as lines that hold their entries outright.

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "quillfern/HostsCheck.hpp"
#include "quillfern/HostsDocument.hpp"
#include "quillfern/HostsFindings.hpp"

namespace quillfern {
// Lets gtest print an issue when two issue lists differ: its level as a number, message, entry id
// and profile, with "-" for each that is absent.
void PrintTo(const HostsIssue& issue, std::ostream* out) {
    *out << "\n  [" << static_cast<int>(issue.level) << "] " << issue.message << " {"
         << (issue.entryID ? issue.entryID->string() : "-") << "} " << issue.profile.value_or("-");
}
}  // namespace quillfern

using namespace quillfern;

namespace {

// Values chosen to trip the checks: a bad address, a scoped IPv6 address, names differing only in
// case, non-ASCII and invalid hostnames, and a two-line comment. The raw lines add commented-out
// entries, a CR ending, blank lines and a name repeated on one line.
struct Pools {
    std::vector<std::string> addresses{"127.0.0.1", "10.0.0.5", "::1", "0.0.0.0", "foo", "fe80::1%en0"};
    std::vector<std::string> names{"a.test",      "A.TEST",   "b.test", "localhost",
                                   "LOCALHOST",   "bad!name", "x*y",    "\u00E9.test",
                                   "\u00C9.TEST", "c.test",   "-d.test"};
    std::vector<std::string> comments{"", "note", " spaced ", "two\nlines"};
    std::vector<std::string> rawLines{"127.0.0.1 localhost",
                                      "# 10.0.0.5 a.test b.test",
                                      "0.0.0.0\ta.test   # blocked",
                                      "10.0.0.5 A.test a.test\r",
                                      "::1 localhost",
                                      "# just a comment",
                                      "",
                                      "   ",
                                      "foo",
                                      "not an entry here",
                                      "10.0.0.6 \u00E9.test",
                                      "### 10.0.0.7 c.test",
                                      "0.0.0.0 b.test c.test b.test"};
};

class Fuzz {
public:
    // The generator is seeded, so each seed replays the same run.
    explicit Fuzz(unsigned seed) : random(seed) {}

    // Uniform in [0, n-1]. n must be positive, since n - 1 wraps for zero, so callers check for
    // emptiness first.
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); }
    template <typename T>
    const T& pick(const std::vector<T>& from) {
        return from[below(from.size())];
    }

    // An entry with the given id, zero to three names, and enabled three times in four.
    HostEntry entry(const Uuid& id) {
        std::vector<std::string> names;
        for (std::size_t n = below(4); n > 0; --n) names.push_back(pick(pools.names));
        return HostEntry(id, pick(pools.addresses), names, pick(pools.comments), below(4) != 0);
    }

    // Between 3 and 27 raw lines, each ending in LF.
    std::string text() {
        std::string out;
        for (std::size_t n = 3 + below(25); n > 0; --n) out += pick(pools.rawLines) + "\n";
        return out;
    }

    Pools pools;
    std::mt19937 random;
};

// A line's text by the plain rules, from the entry as read and the current entry.
std::string plainText(const HostsLine& line) {
    // Plain rules: with no entry, the line is its raw text; with an entry but nothing parsed, the
    // entry's own line. An entry equal to the parsed one keeps the raw text, and any other entry
    // is written out fresh.
    auto entry = line.entry();
    auto parsed = line.parsed();
    if (!entry) return std::string(line.raw());
    if (!parsed) return entry->line();
    if (entry == parsed) return std::string(line.raw());
    return entry->line();
}

// The same line with everything held outright.
HostsLine plainCopy(const HostsLine& line) {
    // Rebuilt from id, raw text, entry and whether a parse existed, so whatever else the line
    // holds is constructed from scratch.
    return HostsLine(line.id(), line.raw(), line.entry(), line.hasParsed());
}

}  // namespace

// For 60 seeds, a random document and up to two profiles take 80 random edits, each reported to
// findings through its matching notice. After every step, the kept issues must equal a full
// HostsCheck::check and errorCount must equal the errors counted.
TEST(HostsFindings, EveryFastRoadMatchesTheFullCheckAndThePlainLines) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
        Fuzz f(seed);
        HostsDocument doc = HostsDocument::parse(f.text());
        std::vector<HostsProfile> profiles;
        for (std::size_t p = f.below(3); p > 0; --p) {
            // Names P1 and P2 keep the starting profiles' marker names distinct.
            HostsProfile profile(Uuid::random(), "P" + std::to_string(p), "s", f.below(2) == 0, {});
            for (std::size_t e = f.below(6); e > 0; --e) profile.entries.push_back(f.entry(Uuid::random()));
            profiles.push_back(profile);
        }
        HostsFindings findings(doc, profiles);
        // Findings built from scratch must match the full check before any edit.
        ASSERT_EQ(findings.issues(), HostsCheck::check(doc, profiles)) << "seed " << seed;

        for (int step = 0; step < 80; ++step) {
            std::string what;
            switch (f.below(11)) {
                case 0: {  // switch a line's entry on or off
                    // Guarded because below(0) is not allowed.
                    if (doc.lines.empty()) break;
                    std::size_t i = f.below(doc.lines.size());
                    doc.lines[i].setEnabled(f.below(2) == 0);
                    findings.lineChanged(doc, profiles, i);
                    what = "toggle";
                    break;
                }
                case 1: {  // edit a line's entry (its own id), or take it away
                    if (doc.lines.empty()) break;
                    std::size_t i = f.below(doc.lines.size());
                    Uuid id = doc.lines[i].id();
                    // Four times in five the entry is replaced under the line's own id; otherwise
                    // the line is left with no entry.
                    doc.lines[i].setEntry(f.below(5) ? std::optional<HostEntry>(f.entry(id)) : std::nullopt);
                    findings.lineChanged(doc, profiles, i);
                    what = "edit";
                    break;
                }
                case 2: {  // the entry as read again: the line goes back to its text
                    if (doc.lines.empty()) break;
                    std::size_t i = f.below(doc.lines.size());
                    // Setting the parsed entry back should make the line render its raw text
                    // again, per plainText.
                    if (auto parsed = doc.lines[i].parsed()) doc.lines[i].setEntry(parsed);
                    findings.lineChanged(doc, profiles, i);
                    what = "restore";
                    break;
                }
                case 3:
                    doc.append(f.entry(Uuid::random()));
                    findings.linesAppended(doc, profiles);
                    what = "append";
                    break;
                case 4: {  // delete a few lines
                    // Up to three random lines go, reported in a single linesRemoved notice.
                    for (std::size_t n = 1 + f.below(3); n > 0 && !doc.lines.empty(); --n)
                        doc.lines.erase(doc.lines.begin() +
                                        static_cast<std::ptrdiff_t>(f.below(doc.lines.size())));
                    findings.linesRemoved(doc, profiles);
                    what = "delete";
                    break;
                }
                case 5: {  // a profile's entry switched or edited
                    if (profiles.empty()) break;
                    std::size_t p = f.below(profiles.size());
                    auto& entries = profiles[p].entries;
                    if (entries.empty()) break;
                    std::size_t e = f.below(entries.size());
                    // Half the time the entry's state flips; otherwise it is replaced under the
                    // same id.
                    if (f.below(2))
                        entries[e].enabled = !entries[e].enabled;
                    else
                        entries[e] = f.entry(entries[e].id);
                    findings.profileEntryChanged(doc, profiles, p, e);
                    what = "profile entry";
                    break;
                }
                case 6: {  // a profile's entry added or deleted
                    if (profiles.empty()) break;
                    std::size_t p = f.below(profiles.size());
                    auto& entries = profiles[p].entries;
                    if (!entries.empty() && f.below(2))
                        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(f.below(entries.size())));
                    else
                        entries.push_back(f.entry(Uuid::random()));
                    findings.profileChanged(doc, profiles, p);
                    what = "profile entries";
                    break;
                }
                case 7: {  // a profile switched
                    if (profiles.empty()) break;
                    std::size_t p = f.below(profiles.size());
                    profiles[p].enabled = !profiles[p].enabled;
                    findings.profileChanged(doc, profiles, p);
                    what = "profile switch";
                    break;
                }
                case 8: {  // a keystroke in a profile's name
                    if (profiles.empty()) break;
                    std::size_t p = f.below(profiles.size());
                    // One time in three the last letter is dropped, if there is one; otherwise a,
                    // b or c is appended. This lets marker names collide and separate again.
                    if (!profiles[p].name.empty() && f.below(3) == 0)
                        profiles[p].name.pop_back();
                    else
                        profiles[p].name += static_cast<char>('a' + f.below(3));
                    findings.profileRenamed(doc, profiles, p);
                    what = "rename";
                    break;
                }
                case 9: {  // profiles added, removed or reordered
                    if (!profiles.empty() && f.below(2)) {
                        profiles.erase(profiles.begin() +
                                       static_cast<std::ptrdiff_t>(f.below(profiles.size())));
                    } else {
                        // A new profile "Q" with one entry, inserted at any position, the end
                        // included.
                        HostsProfile profile(Uuid::random(), "Q", "s", true, {f.entry(Uuid::random())});
                        profiles.insert(
                            profiles.begin() + static_cast<std::ptrdiff_t>(f.below(profiles.size() + 1)),
                            profile);
                    }
                    findings.profilesChanged(doc, profiles);
                    what = "profiles";
                    break;
                }
                case 10: {  // the model's delete: every line whose entry has the id
                    if (doc.lines.empty()) break;
                    // Lines with no entry have no id and remove nothing. remove drops every line
                    // with that id, so several lines may go at once.
                    if (auto id = doc.lines[f.below(doc.lines.size())].entryID()) doc.remove(*id);
                    findings.linesRemoved(doc, profiles);
                    what = "remove";
                    break;
                }
            }
            ASSERT_EQ(findings.issues(), HostsCheck::check(doc, profiles))
                << "seed " << seed << " step " << step << " " << what;
            std::size_t errors = 0;
            // Counts errors by hand as a check on errorCount.
            for (const auto& issue : findings.issues()) errors += issue.level == HostsIssue::Level::error;
            ASSERT_EQ(findings.errorCount(), errors);
        }

        // The lines as the fast roads left them against the same lines held outright.
        HostsDocument plain;
        // plain copies the trailing newline flag so that whole-document comparison and rendering
        // can match.
        plain.trailingNewline = doc.trailingNewline;
        std::string expected;
        for (std::size_t i = 0; i < doc.lines.size(); ++i) {
            const HostsLine& line = doc.lines[i];
            // Each line must render as the plain rules give, and its rebuilt copy must compare
            // equal and render the same.
            ASSERT_EQ(line.text(), plainText(line)) << "seed " << seed << " line " << i;
            plain.lines.push_back(plainCopy(line));
            ASSERT_EQ(plain.lines.back(), line);
            ASSERT_EQ(plain.lines.back().text(), line.text());
        }
        // The whole document, its render with the profiles, and a full check of the copy must all
        // agree.
        EXPECT_EQ(plain, doc);
        EXPECT_EQ(plain.render(profiles), doc.render(profiles));
        EXPECT_EQ(HostsCheck::check(plain, profiles), findings.issues());
    }
}

TEST(HostsFindings, WithoutADocumentThereAreNoFindings) {
    // A default-built findings holds nothing until its first notice, which runs a full check.
    HostsFindings none;
    EXPECT_TRUE(none.issues().empty());
    EXPECT_EQ(none.errorCount(), 0u);
    HostsDocument doc;
    none.linesAppended(doc, {});  // the first report starts from a full check
    EXPECT_EQ(none.issues(), HostsCheck::check(doc, {}));
    EXPECT_EQ(none.errorCount(), 1u);  // no localhost line
}

// An entry added twice gives two lines with one id; removing one of them must not leave the
// findings of the other behind.
TEST(HostsFindings, RemovalsOfLinesThatShareAnIdAreFollowed) {
    // Two lines will share one id: the good entry and a copy with the invalid address "foo", which
    // has findings of its own.
    HostEntry entry(Uuid::random(), "10.0.0.5", {"a.test"}, "", true);
    HostEntry broken = entry;
    broken.address = "foo";
    // Drops the good line (index 1) or the broken one (index 2); both carry the same id.
    for (std::size_t removed : {1, 2}) {
        SCOPED_TRACE(removed);
        HostsDocument doc = HostsDocument::parse("127.0.0.1 localhost\n");
        doc.append(entry);
        doc.append(broken);
        const std::vector<HostsProfile> profiles;
        HostsFindings findings(doc, profiles);
        // The line is erased directly, so only the linesRemoved notice tells findings which line
        // went.
        doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(removed));
        findings.linesRemoved(doc, profiles);
        EXPECT_EQ(findings.issues(), HostsCheck::check(doc, profiles));
    }
}
