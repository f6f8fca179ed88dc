#pragma once

// Reading the shape of one hosts line without allocating, shared by the entry reader, the
// renderer's "is this line unedited" test and the write-safety check.

#include <optional>
#include <string_view>

#include "quillfern/Text.hpp"

namespace quillfern::detail {

struct EntryWords {
    bool disabled = false;
    std::string_view address;
    std::string_view names;    // the text holding the host names; see forEachWord
    std::string_view comment;  // trimmed
};

// Calls visit(word) for each word of text, split at SPACE and TAB (whole characters only).
template <typename Visit>
void forEachWord(std::string_view text, Visit visit) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != ' ' && c != '\t') continue;
        if (!Text::isBoundary(text, i) || !Text::isBoundary(text, i + 1)) continue;
        if (i > start) visit(text.substr(start, i - start));
        start = i + 1;
    }
    if (text.size() > start) visit(text.substr(start));
}

// The line's address, names and comment when it has the shape of an entry (two words or more);
// whether a line that is off holds a valid entry is not judged here.
std::optional<EntryWords> readEntryWords(std::string_view line);

// Whether the address and every name are valid (what a line that is off must have).
bool wordsAreValid(const EntryWords& words);

inline std::string_view withoutFinalCarriageReturn(std::string_view text) {
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return text;
}

}  // namespace quillfern::detail
