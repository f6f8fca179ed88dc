/*
 * Checks the variables list before it is written and returns one readable message per problem,
 * with the offending name in curly quotes. An empty result means there are no problems. Only
 * enabled variables are checked, and one variable can produce several messages.
 */
#include "quillfern/EnvCheck.hpp"

#include <set>

namespace quillfern::EnvCheck {

namespace {
bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string quoted(const std::string& name) {
    return "\u201C" + name + "\u201D";
}
}  // namespace

// "_X1" passes, while "1X", "MY-VAR" and the empty name fail.
bool isValidName(std::string_view name) {
    if (name.empty() || isDigit(name.front())) return false;
    for (char c : name) {
        if (!isAsciiLetter(c) && !isDigit(c) && c != '_') return false;
    }
    return true;
}

std::vector<std::string> issues(const std::vector<EnvVariable>& variables) {
    std::set<std::string> seen;
    std::vector<std::string> messages;
    for (const auto& v : variables) {
        // A variable that is off is never written, so no rule looks at it.
        if (!v.enabled) continue;
        if (!isValidName(v.name)) {
            messages.push_back(
                quoted(v.name) +
                " isn't a valid variable name (letters, digits and _, not starting with a digit)");
        }
        if (v.name == "PATH") messages.push_back("Set PATH on the PATH page, not as a variable");
        // Only enabled names are collected, and the comparison is byte for byte: three FOO entries
        // give two messages, while FOO and foo give none.
        if (!seen.insert(v.name).second) messages.push_back(quoted(v.name) + " is listed twice");
        if (v.value.find('\n') != std::string::npos) {
            messages.push_back(quoted(v.name) + " has a line break in its value");
        }
        if (!v.forApps && !v.forShells)
            messages.push_back(quoted(v.name) + " is set for neither apps nor shells");
    }
    return messages;
}

}  // namespace quillfern::EnvCheck
