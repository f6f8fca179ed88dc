/*
 * Builds, and reads back, the property list of a login agent that sets environment variables.
 * plistData first rejects values with valueProblem. It then turns the pairs into a script of
 * launchctl setenv lines and stores it as the third ProgramArguments entry, after /bin/sh and -c.
 * parse reverses this. It requires the same Label and an array of exactly three strings, then
 * takes the name and value from each setenv line of the script. Values wrapped in single quotes,
 * with '\'' standing for a quote, are unwrapped by unquoted.
 */
#include "quillfern/EnvAgent.hpp"

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <plist/plist.h>

namespace quillfern::EnvAgent {

namespace {

// Only the root goes into a Plist, because nodes added to a libplist dict or array belong to that
// container and are freed along with it.
struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Plist = std::unique_ptr<void, PlistFree>;

// Returns nothing for a missing node, for a node that is not a string, or when the library returns
// no bytes.
std::optional<std::string> stringValue(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    uint64_t length = 0;
    const char* bytes = plist_get_string_ptr(node, &length);
    if (!bytes) return std::nullopt;
    return std::string(bytes, static_cast<size_t>(length));
}

// Cuts at single spaces, skipping empty pieces, into at most four pieces; the fourth is everything
// after the space that ended the third, further spaces included.
std::vector<std::string_view> cutAtSpaces(std::string_view line) {
    // For "launchctl setenv NAME 'a  b'" the pieces are launchctl, setenv, NAME and 'a  b'.
    // Repeated spaces before the third piece make no empty pieces, and trailing spaces after the
    // third piece add no fourth.
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != ' ') continue;
        if (i > start) pieces.push_back(line.substr(start, i - start));
        start = i + 1;
        if (pieces.size() == 3) break;
    }
    if (start < line.size()) pieces.push_back(line.substr(start));
    return pieces;
}

// Only a value that both starts and ends with a single quote is unwrapped, and each '\'' inside it
// becomes one quote: 'it'\''s' gives it's. Any other value is returned as it is.
std::string unquoted(std::string_view value) {
    if (value.size() < 2 || !value.starts_with('\'') || !value.ends_with('\'')) return std::string(value);
    std::string_view inner = value.substr(1, value.size() - 2);
    std::string out;
    size_t start = 0;
    for (;;) {
        // The search resumes after the four bytes just replaced.
        size_t at = inner.find("'\\''", start);
        if (at == std::string_view::npos) break;
        out.append(inner.substr(start, at - start));
        out += '\'';
        start = at + 4;
    }
    out.append(inner.substr(start));
    return out;
}

// Characters that XML 1.0 cannot carry through unchanged: the C0 controls but TAB and LF (a
// reader normalises CR), and the non-characters U+FFFE and U+FFFF.
bool xmlCarries(std::string_view text) {
    // Scanning bytes is enough for UTF-8 because multi-byte sequences never contain bytes below
    // 0x80. U+FFFE and U+FFFF are EF BF BE and EF BF BF, which is why the third byte is masked
    // with 0xFE.
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 && c != '\t' && c != '\n') return false;
        if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Reports only the first variable whose value fails; names are not checked here.
std::optional<std::string> valueProblem(const EnvPairs& pairs) {
    for (const auto& [name, value] : pairs) {
        if (!xmlCarries(value)) {
            return "\u201C" + name +
                   "\u201D has a control character in its value (such as ESC or a carriage return), which "
                   "the login agent can't hold";
        }
    }
    return std::nullopt;
}

// Writes one line per pair, joined by line feeds with none at the end; no pairs give an empty
// script.
std::string script(const EnvPairs& pairs, std::string_view launchctl) {
    std::string out;
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (i) out += '\n';
        out += std::string(launchctl) + " setenv " + pairs[i].first + " " + Shell::quote(pairs[i].second);
    }
    return out;
}

std::string plistData(const EnvPairs& pairs, std::string_view launchctl) {
    // Rejecting these values before building keeps the XML round trip from changing a value
    // without notice.
    if (auto problem = valueProblem(pairs)) throw std::invalid_argument(*problem);
    Plist dict(plist_new_dict());
    plist_t arguments = plist_new_array();
    plist_array_append_item(arguments, plist_new_string("/bin/sh"));
    plist_array_append_item(arguments, plist_new_string("-c"));
    plist_array_append_item(arguments, plist_new_string(script(pairs, launchctl).c_str()));
    // Keys go in sorted order: the writer keeps insertion order, and the service compares bytes.
    plist_dict_set_item(dict.get(), "Label", plist_new_string(std::string(label).c_str()));
    plist_dict_set_item(dict.get(), "LimitLoadToSessionType", plist_new_string("Aqua"));
    plist_dict_set_item(dict.get(), "ProcessType", plist_new_string("Background"));
    plist_dict_set_item(dict.get(), "ProgramArguments", arguments);
    plist_dict_set_item(dict.get(), "RunAtLoad", plist_new_bool(1));

    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(dict.get(), &xml, &length);
    if (!xml) throw std::system_error(std::make_error_code(std::errc::not_enough_memory), "property list");
    std::string bytes(xml, length);
    plist_to_xml_free(xml);
    return bytes;
}

std::optional<EnvPairs> parse(std::string_view data) {
    // Empty data, or data longer than the library's 32-bit length can describe, yields nothing.
    if (data.empty() || data.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    plist_t raw = nullptr;
    plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &raw);
    Plist root(raw);
    // root owns raw from here on, so the tree is freed on every return below.
    if (!raw || plist_get_node_type(raw) != PLIST_DICT) return std::nullopt;

    auto labelValue = stringValue(plist_dict_get_item(raw, "Label"));
    // A property list with a different label is not read as this agent.
    if (!labelValue || *labelValue != label) return std::nullopt;
    plist_t arguments = plist_dict_get_item(raw, "ProgramArguments");
    if (!arguments || plist_get_node_type(arguments) != PLIST_ARRAY || plist_array_get_size(arguments) != 3) {
        return std::nullopt;
    }
    std::optional<std::string> text;
    // All three entries must be strings, but only the last one, the script, is kept; the first two
    // are not compared with /bin/sh and -c.
    for (uint32_t i = 0; i < 3; ++i) {
        text = stringValue(plist_array_get_item(arguments, i));
        if (!text) return std::nullopt;
    }

    EnvPairs pairs;
    std::string_view rest = *text;
    // Blank lines, and lines not shaped "tool setenv NAME VALUE", are skipped, so any launchctl
    // path without spaces works as the first word.
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty()) continue;
        auto pieces = cutAtSpaces(line);
        if (pieces.size() < 4 || pieces[1] != "setenv") continue;
        pairs.emplace_back(std::string(pieces[2]), unquoted(pieces[3]));
    }
    // An agent with no setenv lines gives an empty list rather than nothing.
    return pairs;
}

}  // namespace quillfern::EnvAgent
