#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillfern {

// Quillfern's marked block in ~/.zprofile. Works on texts only; everything outside the block
// belongs to the user and is kept byte for byte.
namespace ZprofileBlock {

inline constexpr std::string_view startMarker =
    "# >>> Quillfern environment (managed by Quillfern: edit in the app, changes here are replaced) >>>";
inline constexpr std::string_view endMarker = "# <<< Quillfern environment <<<";
// A start line only has to begin with this, so a start line whose tail was edited still counts.
inline constexpr std::string_view startPrefix = "# >>> Quillfern environment";

// The markers don't form exactly one well-ordered pair; the user must repair them by hand.
class Problem : public std::runtime_error {
public:
    enum class Case { damaged };
    explicit Problem(Case which = Case::damaged);
    Case which() const { return _which; }
    std::string errorDescription() const { return what(); }
    friend bool operator==(const Problem&, const Problem&) { return true; }

private:
    Case _which;
};

// The text cut at every line feed (a final line feed gives an empty last line).
std::vector<std::string> splitLines(std::string_view text);
// (start line index, end line index) of the block, or nothing when there is none; throws Problem.
std::optional<std::pair<std::size_t, std::size_t>> find(const std::vector<std::string>& lines);
// The block's body, or nothing when the text has no block; throws Problem.
std::optional<std::vector<std::string>> lines(std::string_view text);
// The text with the block set to body (an empty body removes it); throws Problem.
std::string apply(const std::vector<std::string>& body, std::string_view text);

}  // namespace ZprofileBlock

}  // namespace quillfern
