/*
 * Checks the hosts checker. ipVersion and hostnameProblem judge single addresses and names, and
 * entryIssues lists one entry's problems in a fixed order. check() gathers findings over a parsed
 * document and the profiles that are on, and writeProblem decides whether a text may be written at
 * all. Messages wrap quoted text in curly quotes, so the helpers here build expected text the same
 * way. A plain rewrite of the name rules is held against hostnameProblem on many generated names.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>

#include "quillfern/HostsCheck.hpp"

using namespace quillfern;
using Level = HostsIssue::Level;

namespace {
// These are the curly opening and closing quotes that messages wrap quoted text in; q builds the
// same quoting for expected messages.
const std::string lq = "\u201C", rq = "\u201D";
std::string q(std::string_view s) {
    return lq + std::string(s) + rq;
}

// Builds an entry with a fresh random id. Enabled comes before the comment here, while the
// HostEntry constructor takes the comment first.
HostEntry entry(std::string address, std::vector<std::string> names, bool enabled = true,
                std::string comment = "") {
    return HostEntry(Uuid::random(), std::move(address), std::move(names), std::move(comment), enabled);
}

// Keeps only the message text, so whole issue lists can be compared in one assertion.
std::vector<std::string> messages(const std::vector<HostsIssue>& issues) {
    std::vector<std::string> out;
    for (const auto& issue : issues) out.push_back(issue.message);
    return out;
}

const std::string noLocalhost =
    "There's no " + q("127.0.0.1 localhost") + " line; macOS needs it (Restore Apple's default puts it back)";
}  // namespace

TEST(HostsCheck, IpVersion) {
    struct Case {
        std::string text;
        std::optional<int> version;
    };
    // Dropping the first character gives 64 characters, which passes, so 64 is the longest
    // accepted.
    std::string longZone = "fe80::1%" + std::string(57, 'e');  // 65 characters
    // An IPv4 address needs four decimal parts of at most 255 with no leading zeros. Zones are
    // accepted only on IPv6, so an IPv4 address with a zone fails. Stray percent signs around an
    // IPv6 address still pass, but text of only percent signs and an embedded NUL fail.
    for (const auto& c : std::vector<Case>{{"127.0.0.1", 4},
                                           {"::1", 6},
                                           {"fe80::1%en0", 6},
                                           {"%::1", 6},
                                           {"%%::1%", 6},
                                           {"fe80::1%\u00E9", 6},
                                           {"1.2.3.4%en0", std::nullopt},
                                           {"localhost", std::nullopt},
                                           {"999.1.1.1", std::nullopt},
                                           {"0.0.0.0", 4},
                                           {"255.255.255.255", 4},
                                           {"01.2.3.4", std::nullopt},
                                           {"1.2.3.04", std::nullopt},
                                           {"1.2.3", std::nullopt},
                                           {"1.2.3.4.", std::nullopt},
                                           {"1..2.3", std::nullopt},
                                           {"256.1.1.1", std::nullopt},
                                           {"::ffff:1.2.3.4", 6},
                                           {"", std::nullopt},
                                           {"%%%", std::nullopt},
                                           {std::string("127.0.0.1\0x", 11), std::nullopt},
                                           {longZone, std::nullopt},
                                           {longZone.substr(1), 6}})
        EXPECT_EQ(HostsCheck::ipVersion(c.text), c.version) << c.text;
    EXPECT_TRUE(HostsCheck::isIPAddress("10.0.0.1"));
    EXPECT_FALSE(HostsCheck::isIPAddress("a"));
}

// The zone after the first "%" may not hold what ends an address in a hosts line (white space,
// "#") or a control character; every zone without them still passes.
TEST(HostsCheck, Ipv6ZoneText) {
    struct Case {
        std::string text;
        std::optional<int> version;
    };
    // Spacing, a hash or a control character anywhere in the zone rejects the address. This
    // includes U+0085, U+00A0, U+3000 and U+2028. Letters, digits, punctuation, a second percent
    // sign, an accented letter and an invalid byte are all allowed.
    for (const auto& c : std::vector<Case>{{"fe80::1%en0 other.test", std::nullopt},
                                           {"fe80::1%en0\tother.test", std::nullopt},
                                           {"fe80::1%en0#x", std::nullopt},
                                           {"fe80::1%#", std::nullopt},
                                           {"fe80::1% ", std::nullopt},
                                           {"fe80::1%en0\n", std::nullopt},
                                           {"fe80::1%en0\r", std::nullopt},
                                           {"fe80::1%en\x01", std::nullopt},
                                           {"fe80::1%en\x7F", std::nullopt},
                                           {"fe80::1%en\u0085", std::nullopt},
                                           {"fe80::1%en\u00A0x", std::nullopt},
                                           {"fe80::1%en\u3000", std::nullopt},
                                           {"fe80::1%en\u2028", std::nullopt},
                                           {"% ::1", std::nullopt},
                                           {"%::1 x", std::nullopt},
                                           {"fe80::1%", 6},
                                           {"fe80::1%en0", 6},
                                           {"fe80::1%en0%x", 6},
                                           {"fe80::1%lo-0.1_a", 6},
                                           {"fe80::1%\u00E9", 6},
                                           {"fe80::1%\xFF", 6},
                                           {"%::1", 6},
                                           {"%%::1%", 6}})
        EXPECT_EQ(HostsCheck::ipVersion(c.text), c.version) << c.text;

    // The smuggled name never reaches the file: the entry is refused with the address message.
    auto smuggled = HostsCheck::entryIssues(entry("fe80::1%en0 other.test", {"zone.test"}), std::nullopt);
    EXPECT_EQ(messages(smuggled), std::vector<std::string>{q("fe80::1%en0 other.test") +
                                                           " isn't an IP address (like 127.0.0.1 or ::1)"});
    // Without the trailing name the zone is valid, so the entry has no issues.
    EXPECT_TRUE(HostsCheck::entryIssues(entry("fe80::1%en0", {"zone.test"}), std::nullopt).empty());
}

TEST(HostsCheck, HostnameProblems) {
    struct Case {
        std::string name;
        std::optional<std::string> message;
    };
    // 63 characters is the longest part allowed. name253 is four parts and three dots, 3*63+61+3 =
    // 253 characters, the longest name allowed apart from a trailing dot.
    std::string label63(63, 'a');
    std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'a');
    // The messages follow the order of the checks: empty, wildcard, slash or colon, overall
    // length, address form, part length, hyphens and finally characters. This is why ::1 is
    // faulted as a web address, and why an invalid byte is quoted as U+FFFD.
    for (const auto& c : std::vector<Case>{
             {"", "a name is empty"},
             {"*.test", q("*.test") + ": hosts files don't support wildcards; list each name"},
             {"a.test/path", q("a.test/path") + " looks like a web address; use just the name (example.com)"},
             {"::1", q("::1") + " looks like a web address; use just the name (example.com)"},
             {"a.test.", std::nullopt},
             {".", q(".") + " isn't a valid name"},
             {"10.0.0.1", q("10.0.0.1") + " is an address, not a name"},
             {"10.0.0.1.", q("10.0.0.1.") + " is an address, not a name"},
             {"a..test", q("a..test") + " has an empty or too-long part"},
             {label63 + ".test", std::nullopt},
             {label63 + "a.test", q(label63 + "a.test") + " has an empty or too-long part"},
             {name253, std::nullopt},
             {name253 + "a", q(name253 + "a") + " isn't a valid name"},
             {name253 + ".", std::nullopt},
             {"-a.test", q("-a.test") + ": a part can't start or end with " + q("-")},
             {"a-.test", q("a-.test") + ": a part can't start or end with " + q("-")},
             {"a_b.test", std::nullopt},
             {"\u00E9.test", q("\u00E9.test") + " has characters a host name can't have"},
             {"bad!name", q("bad!name") + " has characters a host name can't have"},
             {"caf\xE9.test", q("caf\uFFFD.test") + " has characters a host name can't have"},
         }) {
        EXPECT_EQ(HostsCheck::hostnameProblem(c.name), c.message) << c.name;
        // isHostname must be true exactly where no problem is reported.
        EXPECT_EQ(HostsCheck::isHostname(c.name), !c.message) << c.name;
    }
}

// The name rules written out plainly for ASCII names without line feeds (one byte, one
// character), to hold the optimised rule to them over many generated names.
std::optional<std::string> plainNameProblem(const std::string& name) {
    if (name.empty()) return "a name is empty";
    if (name.find('*') != std::string::npos)
        return q(name) + ": hosts files don't support wildcards; list each name";
    if (name.find_first_of("/:") != std::string::npos)
        return q(name) + " looks like a web address; use just the name (example.com)";
    std::string n = name;
    // One trailing dot is allowed and dropped before the later checks, so a name of just a dot
    // becomes empty here.
    if (n.back() == '.') n.pop_back();
    // 254 or more characters without the dot is too long, which makes 253 the limit.
    if (n.empty() || n.size() >= 254) return q(name) + " isn't a valid name";
    // Every message quotes the name as given, dot included, though the checks use the trimmed
    // form.
    if (HostsCheck::ipVersion(n)) return q(name) + " is an address, not a name";
    std::size_t start = 0;
    // Walks the dot-separated parts; reaching a part with no dot after it ends the walk with no
    // problem.
    while (true) {
        std::size_t dot = n.find('.', start);
        std::string part = n.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // Parts of 64 or more characters fail, so 63 is the limit; doubled or leading dots give
        // empty parts.
        if (part.empty() || part.size() >= 64) return q(name) + " has an empty or too-long part";
        if (part.front() == '-' || part.back() == '-')
            return q(name) + ": a part can't start or end with " + q("-");
        // Only ASCII letters, digits, underscore and hyphen are allowed; the cast keeps high bytes
        // from reaching isalnum as negative values.
        for (char c : part)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-')
                return q(name) + " has characters a host name can't have";
        if (dot == std::string::npos) return std::nullopt;
        start = dot + 1;
    }
}

TEST(HostsCheck, HostnameRuleMatchesItsPlainFormOnGeneratedNames) {
    // A fixed-seed linear congruential generator makes every run produce the same names; next(n)
    // takes the state's upper bits and returns a value below n.
    std::uint64_t state = 42;
    auto next = [&](std::uint64_t n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (state >> 33) % n;
    };
    // Mixes valid characters and extra dots with every character that triggers an early rule, plus
    // carriage return, space and tab, which the plain form faults as invalid characters.
    const std::string alphabet = "abcXYZ0129-_.....*/:!\r \t";
    // Mostly good bytes, at every length around the 16-byte steps names are read in.
    const std::string nameBytes = "abcdefXYZ0129-_.";
    // Odd rounds build names of 1 to 70 mostly valid bytes. Even rounds draw from the wider
    // alphabet, usually 0 to 11 bytes long, but one round in four runs 50 to 269 bytes and so
    // crosses the 253 limit.
    for (int round = 0; round < 40000; ++round) {
        std::string name;
        if (round % 2) {
            std::size_t length = 1 + next(70);
            for (std::size_t i = 0; i < length; ++i) name += nameBytes[next(nameBytes.size())];
        } else {
            std::size_t length = next(4) == 0 ? 50 + next(220) : next(12);
            for (std::size_t i = 0; i < length; ++i) name += alphabet[next(alphabet.size())];
        }
        if (next(8) == 0)
            name =
                std::to_string(next(300)) + "." + std::to_string(next(300)) + ".0." + std::to_string(next(9));
        // ASSERT stops at the first mismatch, so a failure reports one name rather than thousands.
        ASSERT_EQ(HostsCheck::hostnameProblem(name), plainNameProblem(name)) << name;
    }
}

TEST(HostsCheck, NamesWithLineEndsAndNonAsciiTakeTheCharacterRules) {
    // CR LF is one character: 63 characters of part pass where 64 bytes are counted.
    std::string part = std::string(61, 'a') + "\r\n";
    // The part passes the length rule, so the CR LF is faulted as a character.
    EXPECT_EQ(HostsCheck::hostnameProblem(part), q(part) + " has characters a host name can't have");
    // This is 64 bytes but 63 characters, so the length rule still passes and only the characters
    // are faulted.
    EXPECT_EQ(HostsCheck::hostnameProblem(part + "a"),
              q(part + "a") + " has characters a host name can't have");
    // At 64 characters the part is too long, and length is judged before characters.
    EXPECT_EQ(HostsCheck::hostnameProblem(part + "ab"), q(part + "ab") + " has an empty or too-long part");
    std::string accented = std::string(62, 'a') + "e\u0301";  // 63 characters
    EXPECT_EQ(HostsCheck::hostnameProblem(accented), q(accented) + " has characters a host name can't have");
    // One more character makes 64, so the length message wins over the character one.
    EXPECT_EQ(HostsCheck::hostnameProblem(accented + "b"),
              q(accented + "b") + " has an empty or too-long part");
    // The hyphen rule comes before the character rule, even for non-ASCII parts.
    EXPECT_EQ(HostsCheck::hostnameProblem("-\u00E9"),
              q("-\u00E9") + ": a part can't start or end with " + q("-"));
}

TEST(HostsCheck, EntryIssuesInOrder) {
    // Being off doesn't spare an entry: its address, missing names and multi-line comment each
    // give an error, in that order.
    auto bad = entry("foo", {}, false, "a\nb");
    auto issues = HostsCheck::entryIssues(bad, "Work");
    EXPECT_EQ(messages(issues),
              (std::vector<std::string>{q("foo") + " isn't an IP address (like 127.0.0.1 or ::1)",
                                        "foo has no names", "A comment can't have more than one line"}));
    for (const auto& issue : issues) {
        EXPECT_EQ(issue.level, Level::error);
        EXPECT_EQ(issue.entryID, bad.id);
        EXPECT_EQ(issue.profile, "Work");
    }
    // Each bad name gets its own issue in list order and ok.test adds none; without a profile, the
    // issue's profile is empty.
    auto names = HostsCheck::entryIssues(entry("10.0.0.1", {"ok.test", "", "x*"}), std::nullopt);
    EXPECT_EQ(messages(names),
              (std::vector<std::string>{"a name is empty",
                                        q("x*") + ": hosts files don't support wildcards; list each name"}));
    EXPECT_FALSE(names[0].profile);
    EXPECT_TRUE(HostsCheck::entryIssues(entry("::1", {"localhost"}), std::nullopt).empty());
}

TEST(HostsCheck, IssueLevelsAndIds) {
    // Raw values 0 and 1 map to the two levels, and any other value gives no level; errors order
    // before warnings.
    EXPECT_EQ(HostsIssue::levelFromRawValue(0), Level::error);
    EXPECT_EQ(HostsIssue::levelFromRawValue(1), Level::warning);
    EXPECT_FALSE(HostsIssue::levelFromRawValue(2));
    EXPECT_LT(Level::error, Level::warning);
    auto id = *Uuid::parse("0f8e6c1a-2b3d-4e5f-8a9b-0c1d2e3f4a5b");
    // The id joins, with vertical bars, the level's raw value, the upper-case entry id or a hyphen
    // when there is none, and the message; the profile is not part of it.
    EXPECT_EQ(HostsIssue(Level::warning, "m", id, "P").id(), "1|0F8E6C1A-2B3D-4E5F-8A9B-0C1D2E3F4A5B|m");
    EXPECT_EQ(HostsIssue(Level::error, "m", std::nullopt, std::nullopt).id(), "0|-|m");
}

TEST(HostsCheck, DuplicateNames) {
    // Names match case-insensitively, so LOCALHOST repeats localhost at the same address. a.test
    // at a second address warns that the first wins, and a name repeated within one line warns
    // too. localhost at ::1 draws no warning, and the disabled a.test line is ignored.
    auto doc = HostsDocument::parse(
        "127.0.0.1 localhost\n127.0.0.1 LOCALHOST\n127.0.0.1 a.test\n10.0.0.5 a.test\n"
        "::1 localhost\n# 10.0.0.9 a.test\n127.0.0.1 b.test b.test\n");
    auto issues = HostsCheck::check(doc, {});
    EXPECT_EQ(messages(issues),
              (std::vector<std::string>{
                  q("LOCALHOST") + " is listed twice for 127.0.0.1",
                  q("a.test") + " points at both 127.0.0.1 and 10.0.0.5; macOS uses the first",
                  q("b.test") + " is listed twice for 127.0.0.1",
              }));
    for (const auto& issue : issues) EXPECT_EQ(issue.level, Level::warning);
    // The warning points at the later of the two duplicate lines.
    EXPECT_EQ(issues[0].entryID, doc.lines[1].entry()->id);
    EXPECT_FALSE(issues[0].profile);
}

TEST(HostsCheck, DuplicateKeysAreLowerCasedWhateverTheName) {
    // Lower-casing reaches accented letters and names holding line feeds; each warning falls on
    // the later entry, and warnings come out sorted.
    auto doc = HostsDocument::parse(
        "127.0.0.1 localhost\n10.0.0.1 \u00C9T\u00C9.test\n10.0.0.1 \u00E9t\u00E9.TEST\n");
    doc.append(entry("10.0.0.2", {"A\nB"}));
    doc.append(entry("10.0.0.2", {"a\nb"}));
    auto issues = HostsCheck::check(doc, {});
    // Only warnings are kept, since the names with line feeds also draw character errors.
    std::vector<std::string> warnings;
    for (const auto& issue : issues)
        if (issue.level == Level::warning) warnings.push_back(issue.message);
    EXPECT_EQ(warnings,
              (std::vector<std::string>{q("a\nb") + " is listed twice for 10.0.0.2",
                                        q("\u00E9t\u00E9.TEST") + " is listed twice for 10.0.0.1"}));
}

TEST(HostsCheck, DuplicatesAcrossProfilesThatAreOn) {
    auto doc = HostsDocument::parse("127.0.0.1 localhost\n");
    auto work = HostsProfile(Uuid::random(), "Work", "s", true, {entry("10.0.0.5", {"a.test"})});
    auto home = HostsProfile(Uuid::random(), "Home", "s", true, {entry("10.0.0.6", {"a.test"})});
    // Profiles are judged after the document and in the order given, so the first profile's
    // address is the one said to win.
    auto issues = HostsCheck::check(doc, {work, home});
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].message, q("a.test") + " points at both 10.0.0.5 (in " + q("Work") +
                                     ") and 10.0.0.6; macOS uses the first");
    // The warning falls on the later profile's entry and names the earlier profile in its message.
    EXPECT_EQ(issues[0].profile, "Home");
    EXPECT_EQ(issues[0].entryID, home.entries[0].id);
    home.enabled = false;
    home.entries[0].address = "bad";  // profiles that are off are not judged at all
    EXPECT_TRUE(HostsCheck::check(doc, {work, home}).empty());
}

TEST(HostsCheck, MissingLocalhost) {
    // A disabled line, the ::1 form, another loopback address and an empty file all count as
    // missing, and the finding carries no entry id.
    for (std::string text : {"# 127.0.0.1 localhost\n", "::1 localhost\n", "127.0.0.2 localhost\n", ""}) {
        auto issues = HostsCheck::check(HostsDocument::parse(text), {});
        ASSERT_EQ(issues.size(), 1u) << text;
        EXPECT_EQ(issues[0].message, noLocalhost);
        EXPECT_FALSE(issues[0].entryID);
    }
    // A localhost entry in a profile that is on satisfies the check.
    auto inProfile = HostsProfile(Uuid::random(), "Base", "s", true, {entry("127.0.0.1", {"localhost"})});
    EXPECT_TRUE(HostsCheck::check(HostsDocument::parse(""), {inProfile}).empty());
}

TEST(HostsCheck, UnrecognisedLines) {
    std::string longLine(100, 'x');
    // Blank lines, lines of only spacing and comment lines give no finding. The two foo lines give
    // equal findings that sort side by side, and the 100-character line is quoted cut to 60
    // characters.
    auto doc = HostsDocument::parse("127.0.0.1 localhost\nfoo\n  # fine\n\t\n" + longLine + "\nfoo\n");
    auto issues = HostsCheck::check(doc, {});
    ASSERT_EQ(issues.size(), 3u);
    EXPECT_EQ(issues[0].message, q("foo") + " isn't an address followed by names (macOS ignores it)");
    EXPECT_EQ(issues[0].id(), issues[1].id());
    EXPECT_EQ(issues[2].message,
              q(std::string(60, 'x')) + " isn't an address followed by names (macOS ignores it)");
    // The line ends of a CR LF file are not findings.
    EXPECT_TRUE(HostsCheck::check(HostsDocument::parse("127.0.0.1 localhost\r\n\r\n# c\r\n"), {}).empty());
}

TEST(HostsCheck, FindingsAreSorted) {
    // Two addresses for a.test give the one warning, and bad x is read as an enabled entry with a
    // bad address.
    auto doc = HostsDocument::parse("10.0.0.8 a.test\n10.0.0.9 a.test\nbad x\n");
    doc.append(entry("10.0.0.7", {}));
    doc.append(entry("10.0.0.1", {"ok.test"}, true, "two\nlines"));
    // Raw lines are pushed straight into the list to put non-entry text after the appended
    // entries.
    doc.lines.push_back(HostsLine::fromRaw("zzz"));
    doc.lines.push_back(HostsLine::fromRaw("\u00C9t\u00E9"));
    doc.lines.push_back(HostsLine::fromRaw("E\u0301x"));
    auto issues = HostsCheck::check(doc, {});
    // Errors come before the warning. Within one level the messages are in text order, so the
    // plain-letter messages come before those that open with a curly quote.
    EXPECT_EQ(messages(issues),
              (std::vector<std::string>{
                  "10.0.0.7 has no names",
                  "A comment can't have more than one line",
                  noLocalhost,
                  q("bad") + " isn't an IP address (like 127.0.0.1 or ::1)",
                  q("zzz") + " isn't an address followed by names (macOS ignores it)",
                  // compared in composed form: "E" + U+0301 sorts as U+00C9, so after "zzz" and
                  // in line order beside the other one
                  q("\u00C9t\u00E9") + " isn't an address followed by names (macOS ignores it)",
                  q("E\u0301x") + " isn't an address followed by names (macOS ignores it)",
                  q("a.test") + " points at both 10.0.0.8 and 10.0.0.9; macOS uses the first",
              }));
}

TEST(HostsCheck, WriteProblem) {
    const std::size_t limit = HostsCheck::writeLimit;
    // 8388608 is 8 * 1048576 bytes; text of exactly that size passes and one byte more fails.
    EXPECT_EQ(limit, 8388608u);
    std::string base = "127.0.0.1 localhost\n#";
    // Pads with a comment so the text is exactly the limit while still holding the localhost line.
    std::string exact = base + std::string(limit - base.size(), 'x');
    EXPECT_EQ(HostsCheck::writeProblem(exact, limit), std::nullopt);
    EXPECT_EQ(HostsCheck::writeProblem(exact + "x", limit), "The hosts text is larger than 8 MB.");
    // A limit other than writeLimit is honoured too; value_or makes an unexpected problem show its
    // message.
    EXPECT_EQ(HostsCheck::writeProblem("127.0.0.1 localhost\n", 3 * 1048576 + 5).value_or(""), "");
    // The length of 21 is given so the std::string keeps its final NUL byte, which must be
    // refused.
    EXPECT_EQ(HostsCheck::writeProblem(std::string("127.0.0.1 localhost\n\0", 21), limit),
              "The hosts text has a NUL character.");

    const std::string missing = "The hosts text has no " + q("127.0.0.1 localhost") + " line.";
    struct Case {
        std::string text;
        std::optional<std::string> problem;
    };
    // Enabled lines that don't parse are reported by their 1-based line number, while disabled
    // lines are never judged. The localhost line must match exactly, LOCALHOST not counting.
    // Duplicates that check() warns about don't block writing. Quoted line text is cut to 80
    // characters, with invalid bytes shown as U+FFFD.
    for (const auto& c : std::vector<Case>{
             {std::string(HostsDefaults::text), std::nullopt},
             {"127.0.0.1 localhost\r\n::1 localhost\r\n\r\n", std::nullopt},
             {"127.0.0.1 localhost\n# x\nfoo\n", "Line 3 isn't a valid hosts entry: foo"},
             {"127.0.0.1 localhost\n# foo bar\n", std::nullopt},
             {"  \t127.0.0.1\tlocalhost  \r\n", std::nullopt},
             {"", missing},
             {"127.0.0.1 LOCALHOST\n", missing},
             {"127.0.0.1 localhost\n10.0.0.5 a.test\n10.0.0.6 a.test\n", std::nullopt},
             {"127.0.0.1 localhost\n10.0.0.5 bad!name\n",
              "Line 2 isn't a valid hosts entry: 10.0.0.5 bad!name"},
             {"127.0.0.1 localhost\n" + std::string(90, 'y'),
              "Line 2 isn't a valid hosts entry: " + std::string(80, 'y')},
             {"127.0.0.1 localhost\n10.0.0.5 caf\xE9\n",
              "Line 2 isn't a valid hosts entry: 10.0.0.5 caf\uFFFD"},
             {"127.0.0.1 localhost\n# caf\xE9 comment\n", std::nullopt},
         })
        EXPECT_EQ(HostsCheck::writeProblem(c.text, limit), c.problem) << c.text;
}
