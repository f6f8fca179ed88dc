/*
 * Tests EnvAgent, which turns name–value pairs into a shell script of launchctl setenv lines and
 * wraps it in a login-agent property list. It also tests how EnvAgent reads such a list back into
 * pairs, from XML or binary form, and how it refuses values that XML can't carry unchanged.
 * plistData depends on script and valueProblem, and parse is checked against plistData's own
 * output, against lists written by hand, and against lists that aren't the agent's.
 */
#include <gtest/gtest.h>

#include <plist/plist.h>

#include "quillfern/EnvAgent.hpp"

using namespace quillfern;

namespace {

// A property list written by hand, to read back what other writers might produce.
std::string plistWith(const std::string& label, const std::vector<std::string>& arguments) {
    // Label and arguments are pasted in without escaping, so callers pass only text free of XML
    // special characters.
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
        "version=\"1.0\">\n<dict>\n<key>Label</key><string>" +
        label + "</string>\n<key>ProgramArguments</key><array>";
    for (const auto& a : arguments) xml += "<string>" + a + "</string>";
    return xml + "</array>\n</dict>\n</plist>\n";
}

}  // namespace

TEST(EnvAgent, ScriptIsOneSetenvLinePerPair) {
    // Each value is single-quoted. A quote inside closes the quotes, adds an escaped quote and
    // reopens them, so it's becomes 'it'\''s'.
    EXPECT_EQ(EnvAgent::script({{"A", "1"}, {"B", "it's"}}, "/bin/launchctl"),
              "/bin/launchctl setenv A '1'\n/bin/launchctl setenv B 'it'\\''s'");
    EXPECT_EQ(EnvAgent::script({{"A", "x y $HOME"}}, "/bin/launchctl"),
              "/bin/launchctl setenv A 'x y $HOME'");
    // A newline stays inside the quotes, so the value spans two script lines but is still one
    // setenv.
    EXPECT_EQ(EnvAgent::script({{"A", "1\n2"}}, "/bin/launchctl"), "/bin/launchctl setenv A '1\n2'");
    EXPECT_EQ(EnvAgent::script({}, "/bin/launchctl"), "");
}

TEST(EnvAgent, PlistDataIsStableAppleXml) {
    const EnvPairs pairs = {{"A", "1"}, {"B", "a&b<c>"}};
    const std::string bytes = EnvAgent::plistData(pairs, "/bin/launchctl");
    // The same input gives identical bytes, and the launchctl path is part of them.
    EXPECT_EQ(bytes, EnvAgent::plistData(pairs, "/bin/launchctl"));
    EXPECT_NE(bytes, EnvAgent::plistData(pairs, "/usr/bin/launchctl"));
    // The & < > in B's value come out as entities, and the script's newline is written raw inside
    // the string element.
    EXPECT_EQ(bytes,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n"
              "<dict>\n"
              "\t<key>Label</key>\n"
              "\t<string>com.vandrel.Quillfern.env</string>\n"
              "\t<key>LimitLoadToSessionType</key>\n"
              "\t<string>Aqua</string>\n"
              "\t<key>ProcessType</key>\n"
              "\t<string>Background</string>\n"
              "\t<key>ProgramArguments</key>\n"
              "\t<array>\n"
              "\t\t<string>/bin/sh</string>\n"
              "\t\t<string>-c</string>\n"
              "\t\t<string>/bin/launchctl setenv A '1'\n"
              "/bin/launchctl setenv B 'a&amp;b&lt;c&gt;'</string>\n"
              "\t</array>\n"
              "\t<key>RunAtLoad</key>\n"
              "\t<true/>\n"
              "</dict>\n"
              "</plist>\n");
}

TEST(EnvAgent, ParseGivesThePairsBack) {
    const EnvPairs pairs = {
        {"A", "1"},         {"EMPTY", ""},         {"Q", "it's 'quoted'"}, {"S", "  two  spaces "},
        {"D", "$HOME;`x`"}, {"U", "\u00E9\u2603"}, {"X", "a\tb\x7F"},      {"T", "'"}};
    EXPECT_EQ(EnvAgent::parse(EnvAgent::plistData(pairs, "/bin/launchctl")), pairs);
    // No pairs gives an empty list, not nullopt, so parse can tell an empty agent from a list it
    // refuses.
    EXPECT_EQ(EnvAgent::parse(EnvAgent::plistData({}, "/bin/launchctl")), EnvPairs{});

    // The binary form reads too.
    plist_t root = nullptr;
    const std::string xml = EnvAgent::plistData(pairs, "/bin/launchctl");
    // libplist rewrites the XML as a binary property list, to check that parse reads that form as
    // well.
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
    ASSERT_NE(root, nullptr);
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bin, &length);
    plist_free(root);
    ASSERT_NE(bin, nullptr);
    std::string binary(bin, length);
    plist_to_bin_free(bin);
    EXPECT_EQ(EnvAgent::parse(binary), pairs);
}

TEST(EnvAgent, ParseOfForeignScriptLines) {
    const std::string script =
        "\n/x setenv A b\n/x unsetenv B 'c'\n  /x   setenv   C 'd e'\n/x setenv D\n/x setenv E  'f'\n"
        "/x setenv F 'g'\\''h'\n/x setenv G ''\\'''\n";
    // As the expected pairs show, lines with unsetenv or no value are skipped, and the words
    // before the value may be separated by several spaces. After the name, one space is dropped
    // and the rest is the value: a wholly quoted rest is unquoted, as 'd e' and 'g'\''h' are,
    // while b and " 'f'", with its extra space, are kept as written.
    auto pairs = EnvAgent::parse(plistWith("com.vandrel.Quillfern.env", {"/bin/sh", "-c", script}));
    ASSERT_TRUE(pairs.has_value());
    EXPECT_EQ(*pairs, (EnvPairs{{"A", "b"}, {"C", "d e"}, {"E", " 'f'"}, {"F", "g'h"}, {"G", "'"}}));
}

TEST(EnvAgent, ParseRefusesWhatIsNotOurAgent) {
    // Each of these is refused: a foreign label, a missing -c, the wrong argument shape, text that
    // isn't a property list, an empty string, an array root, and a Label that isn't a string.
    EXPECT_EQ(EnvAgent::parse(plistWith("com.example.other", {"/bin/sh", "-c", "/x setenv A '1'"})),
              std::nullopt);
    EXPECT_EQ(EnvAgent::parse(plistWith("com.vandrel.Quillfern.env", {"/bin/sh", "/x setenv A '1'"})),
              std::nullopt);
    EXPECT_EQ(EnvAgent::parse(plistWith("com.vandrel.Quillfern.env", {"a", "b", "c", "d"})), std::nullopt);
    EXPECT_EQ(EnvAgent::parse("not a property list"), std::nullopt);
    EXPECT_EQ(EnvAgent::parse(""), std::nullopt);
    EXPECT_EQ(EnvAgent::parse("<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"),
              std::nullopt);
    EXPECT_EQ(EnvAgent::parse("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Label</key>"
                              "<integer>1</integer></dict></plist>"),
              std::nullopt);
}

// A strict XML reader refuses most control characters and turns a carriage return into a line
// feed: the agent never carries such a value, and every value it does carry reads back exactly.
TEST(EnvAgent, CarriesOnlyWhatXmlReadsBackExactly) {
    // This covers tab, newline, every ASCII code from space through DEL, and characters beyond
    // ASCII, one of them outside the Basic Multilingual Plane.
    std::string printable = "\t\n";
    for (int c = 0x20; c < 0x80; ++c) printable += static_cast<char>(c);
    printable += "\u00E9\uFFFD\U0001F600";
    const EnvPairs carried = {{"ALL", printable}, {"EMPTY", ""}};
    EXPECT_EQ(EnvAgent::valueProblem(carried), std::nullopt);
    const std::string xml = EnvAgent::plistData(carried, "/bin/launchctl");
    // No raw control byte other than tab or newline may appear in the XML, since a strict reader
    // would refuse or change it.
    for (const char c : xml) {
        EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') << int(c);
    }
    plist_t root = nullptr;
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
    ASSERT_NE(root, nullptr);
    plist_t arguments = plist_dict_get_item(root, "ProgramArguments");
    char* script = nullptr;
    // Item 2 of ProgramArguments is the script given to /bin/sh -c, which has to read back equal
    // to script().
    plist_get_string_val(plist_array_get_item(arguments, 2), &script);
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(std::string(script), EnvAgent::script(carried, "/bin/launchctl"));
    // libplist returns a copy allocated with malloc, so it is released with free.
    free(script);
    plist_free(root);

    const std::string message =
        "\u201CCOLOR\u201D has a control character in its value (such as ESC or a carriage return), which "
        "the login agent can't hold";
    // ESC, carriage return, NUL, 0x01, 0x1F and the noncharacters U+FFFE and U+FFFF are refused.
    // The message names only COLOR, since OK's value passes.
    for (const std::string& value : std::vector<std::string>{"\x1B[1m", "a\rb", std::string("a\0b", 3),
                                                             "\x01", "\x1F", "\uFFFE", "\uFFFF"}) {
        const EnvPairs refused = {{"OK", "1"}, {"COLOR", value}};
        EXPECT_EQ(EnvAgent::valueProblem(refused), message) << value;
        // plistData throws rather than write a value that would not read back exactly.
        EXPECT_THROW(EnvAgent::plistData(refused, "/bin/launchctl"), std::invalid_argument) << value;
    }
}
