#include "quillfern/HostsDocument.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "HostsLineReader.hpp"
#include "quillfern/Text.hpp"

namespace quillfern {

namespace {

std::string markerNameOf(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c == '\n') c = ' ';
    for (std::string_view mark : {std::string_view(">>>"), std::string_view("<<<")}) {
        std::string kept;
        kept.reserve(out.size());
        std::size_t from = 0;
        for (std::size_t at; (at = out.find(mark, from)) != std::string::npos; from = at + mark.size())
            kept.append(out, from, at - from);
        kept.append(out, from);
        out = std::move(kept);
    }
    std::string_view trimmed = Text::trimmed(out);
    if (trimmed.empty()) return "Untitled";
    return std::string(trimmed);
}

// A line holding nothing but spacing; a final carriage return counts as part of the line end,
// so the blank lines of a CR LF file are blank too (otherwise every write would add one).
bool isBlank(std::string_view line) {
    return Text::trimmed(detail::withoutFinalCarriageReturn(line)).empty();
}

// The marker's name when line is a marker with the given prefix and suffix. The fixed parts are
// compared byte for byte: compared as whole characters, a name that begins with a combining mark
// (which joins the prefix's final space) or ends with a prepended mark would be written as a block
// that never reads back.
std::optional<std::string_view> markerName(std::string_view line, std::string_view prefix,
                                           std::string_view suffix) {
    // Nearly every line starts with something else: one byte settles it.
    if (line.empty() || line.front() != prefix.front()) return std::nullopt;
    if (!line.starts_with(prefix) || !line.ends_with(suffix)) return std::nullopt;
    if (line.size() < prefix.size() + suffix.size()) return std::string_view();
    return line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
}

// The line feeds of the text, once it is sure that every line between them fits a HostsLine.
std::size_t countLineFeeds(std::string_view body) {
    std::size_t lineFeeds = 0;
    std::size_t lineStart = 0;
    std::size_t longest = 0;
    for (const char* p = body.data();
         (p = static_cast<const char*>(std::memchr(p, '\n', body.data() + body.size() - p))); ++p) {
        auto at = static_cast<std::size_t>(p - body.data());
        longest = std::max(longest, at - lineStart);
        lineStart = at + 1;
        ++lineFeeds;
    }
    longest = std::max(longest, body.size() - lineStart);
    if (longest > HostsLine::maxSize) detail::LineAccess::refuseSize();
    return lineFeeds;
}

std::string_view withoutFinalLineFeed(std::string_view text, bool trailingNewline) {
    if (trailingNewline && !text.empty()) text.remove_suffix(1);
    return text;
}

struct MarkedEntries {
    std::string marker;
    const std::vector<HostEntry>* entries;
};

std::string renderWith(const HostsDocument& doc, const std::vector<MarkedEntries>& blocks) {
    std::size_t estimate = 0;
    for (const auto& line : doc.lines) estimate += line.raw().size() + 1;
    for (const auto& block : blocks) estimate += (block.entries->size() + 3) * 48 + 2 * block.marker.size();
    std::string out;
    out.reserve(estimate + 1);

    std::size_t elements = 0;
    std::size_t lastStart = 0;
    auto next = [&] {
        if (elements++) out += '\n';
        lastStart = out.size();
    };
    for (const auto& line : doc.lines) {
        next();
        line.appendText(out);
    }
    for (const auto& block : blocks) {
        if (elements && !isBlank(std::string_view(out).substr(lastStart))) next();
        next();
        out += HostsBlock::beginPrefix;
        out += block.marker;
        out += HostsBlock::beginSuffix;
        for (const auto& entry : *block.entries) {
            next();
            entry.appendLine(out);
        }
        next();
        out += HostsBlock::endPrefix;
        out += block.marker;
        out += HostsBlock::endSuffix;
    }
    if (!out.empty() && (doc.trailingNewline || !blocks.empty())) out += '\n';
    return out;
}

bool sameTarget(const HostEntry& a, const HostEntry& b) {
    return a.enabled == b.enabled && a.address == b.address && a.hostnames == b.hostnames;
}

std::size_t targetHash(const HostEntry& e) {
    std::size_t seed = std::hash<std::string>{}(e.address);
    for (const auto& name : e.hostnames) detail::hashCombine(seed, std::hash<std::string>{}(name));
    detail::hashCombine(seed, e.enabled);
    return seed;
}

}  // namespace

HostsBlock::HostsBlock(std::string name, std::vector<HostEntry> entries)
    : name(std::move(name)), held_(std::move(entries)) {}

std::vector<HostEntry> HostsBlock::entries() const {
    return detail::LineAccess::readBlock(*this);
}

bool HostsBlock::operator==(const HostsBlock& other) const {
    if (name != other.name) return false;
    return detail::LineAccess::sameLines(*this, other) || entries() == other.entries();
}

namespace detail {
std::vector<HostEntry> LineAccess::readBlock(const HostsBlock& block) {
    std::vector<HostEntry> out = block.held_;
    if (const HostsSource* source = block.source_.get()) {
        out.reserve(out.size() + block.lines_.size());
        for (auto [offset, size] : block.lines_) {
            std::optional<HostEntry> entry;
            if (!readEntry({source->data() + offset, size}, entry, source->ascii)) continue;
            entry->id = lineID(source->base, offset);
            out.push_back(std::move(*entry));
        }
    }
    return out;
}
}  // namespace detail

HostsProfile::HostsProfile(Uuid id, std::string name, std::string symbol, bool enabled,
                           std::vector<HostEntry> entries)
    : id(id),
      name(std::move(name)),
      symbol(std::move(symbol)),
      enabled(enabled),
      entries(std::move(entries)) {}

std::string HostsProfile::markerName() const {
    return markerNameOf(name);
}

void HostsDocument::checkSize(std::size_t textSize) {
    if (textSize > maxTextSize)
        throw std::length_error("The file is 4 GB or larger, more than Quillfern can read.");
}

void HostsDocument::checkText(std::string_view text) {
    checkSize(text.size());
    countLineFeeds(text);
}

HostsDocument HostsDocument::parse(std::string_view text) {
    HostsDocument doc;
    doc.trailingNewline =
        text.empty() || (text.back() == '\n' && (text.size() < 2 || text[text.size() - 2] != '\r'));
    if (text.empty()) return doc;
    // Judged in the text as given, so that a text that is refused is never copied.
    checkSize(text.size());
    const std::size_t lineFeeds = countLineFeeds(withoutFinalLineFeed(text, doc.trailingNewline));

    // Lines are views into one copy of the text; a line's id is the copy's id and its place.
    const bool ascii = Text::isAscii(text);
    detail::SourceRef source(detail::newSource(text, Uuid::random(), ascii));
    detail::HostsSource* src = source.get();
    std::string_view body = withoutFinalLineFeed(src->text(), doc.trailingNewline);
    doc.lines.reserve(lineFeeds + 1);
    // Each line holds one reference: taken here at once for as many lines as there can be, and
    // the unused ones given back when the parse ends, also when it fails part-way.
    const std::size_t most = lineFeeds + 1;
    src->refs.fetch_add(most, std::memory_order_relaxed);
    std::size_t adopted = 0;
    struct GiveBack {
        detail::HostsSource* src;
        const std::size_t& most;
        const std::size_t& adopted;
        ~GiveBack() { src->refs.fetch_sub(most - adopted, std::memory_order_relaxed); }
    } giveBack{src, most, adopted};
    auto makeLine = [&](std::string_view piece) {
        ++adopted;
        return detail::LineAccess::adopt(src, static_cast<std::uint32_t>(piece.data() - body.data()),
                                         piece.size(), detail::LineAccess::flagsFor(piece, ascii));
    };

    struct OpenBlock {
        std::string_view name;
        std::optional<HostsLine> takenBlank;
        std::vector<std::string_view> pieces;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;  // the lines read as entries
    };
    std::optional<OpenBlock> open;
    auto dissolve = [&] {
        if (open->takenBlank) doc.lines.push_back(std::move(*open->takenBlank));
        for (std::string_view piece : open->pieces) doc.lines.push_back(makeLine(piece));
        open.reset();
    };

    std::size_t start = 0;
    while (true) {
        auto hit = static_cast<const char*>(std::memchr(body.data() + start, '\n', body.size() - start));
        std::size_t end = hit ? static_cast<std::size_t>(hit - body.data()) : body.size();
        std::string_view piece = body.substr(start, end - start);
        std::string_view line = detail::withoutFinalCarriageReturn(piece);

        if (auto name = markerName(line, HostsBlock::beginPrefix, HostsBlock::beginSuffix)) {
            if (open) dissolve();
            OpenBlock block{*name, std::nullopt, {}, {}};
            if (!doc.lines.empty() && !doc.lines.back().hasEntry() && isBlank(doc.lines.back().raw())) {
                block.takenBlank = std::move(doc.lines.back());
                doc.lines.pop_back();
            }
            block.pieces.push_back(piece);
            open = std::move(block);
        } else if (open) {
            auto endName = markerName(line, HostsBlock::endPrefix, HostsBlock::endSuffix);
            if (endName && *endName == open->name) {
                doc.blocks.push_back(
                    detail::LineAccess::block(std::string(open->name), source, std::move(open->entries)));
                open.reset();
            } else {
                open->pieces.push_back(piece);
                if (detail::LineAccess::flagsFor(line, ascii))
                    open->entries.push_back({static_cast<std::uint32_t>(line.data() - body.data()),
                                             static_cast<std::uint32_t>(line.size())});
            }
        } else {
            doc.lines.push_back(makeLine(piece));
        }

        if (!hit) break;
        start = end + 1;
    }
    if (open) dissolve();
    return doc;
}

std::string HostsDocument::render(const std::vector<HostsProfile>& profiles) const {
    std::vector<MarkedEntries> blocks;
    for (const auto& profile : profiles)
        if (profile.enabled) blocks.push_back({profile.markerName(), &profile.entries});
    return renderWith(*this, blocks);
}

std::string HostsDocument::text() const {
    std::vector<std::vector<HostEntry>> entries;
    entries.reserve(blocks.size());
    for (const auto& block : blocks) entries.push_back(block.entries());
    std::vector<MarkedEntries> marked;
    marked.reserve(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i)
        marked.push_back({markerNameOf(blocks[i].name), &entries[i]});
    return renderWith(*this, marked);
}

std::vector<HostEntry> HostsDocument::entries() const {
    std::vector<HostEntry> out;
    for (const auto& line : lines)
        if (line.hasEntry()) out.push_back(*line.entry());
    return out;
}

void HostsDocument::append(const HostEntry& entry) {
    lines.push_back(HostsLine::fromEntry(entry));
}

void HostsDocument::update(const HostEntry& entry) {
    for (auto& line : lines) {
        if (line.entryID() == entry.id) {
            line.setEntry(entry);
            return;
        }
    }
}

void HostsDocument::remove(const Uuid& id) {
    std::erase_if(lines, [&](const HostsLine& line) { return line.entryID() == id; });
}

std::vector<HostsProfile> HostsDocument::merge(const std::vector<HostsProfile>& saved) const {
    // The blocks of each marker name in file order. A block goes to one saved profile at most, so
    // two profiles whose names mark alike ("Work", "Work ") each keep their own block instead of
    // both taking the first one (and the other's entries being replaced on the next save).
    struct Queue {
        std::vector<const HostsBlock*> blocks;
        std::size_t next = 0;
    };
    std::unordered_map<std::string_view, Queue> byName;
    for (const auto& block : blocks) byName[block.name].blocks.push_back(&block);

    std::vector<std::string> markers;
    markers.reserve(saved.size());
    for (const auto& profile : saved) markers.push_back(profile.markerName());

    // Profiles that were on claim first, in list order: a write puts their blocks in exactly that
    // order. Then the profiles that were off, for blocks added outside the application.
    std::vector<const HostsBlock*> claimed(saved.size(), nullptr);
    for (bool wasOn : {true, false}) {
        for (std::size_t i = 0; i < saved.size(); ++i) {
            if (saved[i].enabled != wasOn) continue;
            auto found = byName.find(markers[i]);
            if (found == byName.end()) continue;
            Queue& queue = found->second;
            if (queue.next < queue.blocks.size()) claimed[i] = queue.blocks[queue.next++];
        }
    }

    std::vector<HostsProfile> result;
    result.reserve(saved.size());
    std::unordered_set<std::string> savedMarkers;
    for (std::size_t i = 0; i < saved.size(); ++i) {
        HostsProfile copy = saved[i];
        copy.enabled = claimed[i] != nullptr;
        if (claimed[i]) copy.entries = keepEntryIDs(claimed[i]->entries(), saved[i].entries);
        result.push_back(std::move(copy));
        savedMarkers.insert(std::move(markers[i]));
    }
    // A block whose name a saved profile bears adds nothing, even when no profile claimed it.
    for (const auto& block : blocks) {
        if (savedMarkers.count(block.name)) continue;
        result.emplace_back(Uuid::random(), block.name, std::string(HostsProfile::defaultSymbol), true,
                            block.entries());
    }
    return result;
}

std::vector<HostEntry> HostsDocument::keepEntryIDs(std::vector<HostEntry> blockEntries,
                                                   const std::vector<HostEntry>& savedEntries) {
    // Saved entries by what they point at, each list in saved order; a taken entry leaves its list.
    std::unordered_map<std::size_t, std::vector<std::size_t>> pool;
    for (std::size_t i = 0; i < savedEntries.size(); ++i) pool[targetHash(savedEntries[i])].push_back(i);
    for (auto& entry : blockEntries) {
        auto found = pool.find(targetHash(entry));
        if (found == pool.end()) continue;
        auto& candidates = found->second;
        for (auto it = candidates.begin(); it != candidates.end(); ++it) {
            if (sameTarget(savedEntries[*it], entry)) {
                entry.id = savedEntries[*it].id;
                candidates.erase(it);
                break;
            }
        }
    }
    return blockEntries;
}

void to_json(nlohmann::json& json, const HostsProfile& profile) {
    json = nlohmann::json::object();
    json["enabled"] = profile.enabled;
    json["entries"] = profile.entries;
    json["id"] = profile.id.string();
    json["name"] = Text::validUtf8(profile.name);
    json["symbol"] = Text::validUtf8(profile.symbol);
}

void from_json(const nlohmann::json& json, HostsProfile& profile) {
    auto idText = json.at("id").get<std::string>();
    auto id = Uuid::parse(idText);
    if (!id) throw nlohmann::json::type_error::create(302, "\"" + idText + "\" is not a UUID", &json);
    profile.id = *id;
    profile.name = json.at("name").get<std::string>();
    profile.symbol = json.at("symbol").get<std::string>();
    profile.enabled = json.at("enabled").get<bool>();
    profile.entries = json.at("entries").get<std::vector<HostEntry>>();
}

}  // namespace quillfern

std::size_t std::hash<quillfern::HostsProfile>::operator()(const quillfern::HostsProfile& p) const noexcept {
    std::size_t seed = std::hash<quillfern::Uuid>{}(p.id);
    quillfern::detail::hashCombine(seed, std::hash<std::string>{}(p.name));
    quillfern::detail::hashCombine(seed, std::hash<std::string>{}(p.symbol));
    quillfern::detail::hashCombine(seed, p.enabled);
    for (const auto& e : p.entries)
        quillfern::detail::hashCombine(seed, std::hash<quillfern::HostEntry>{}(e));
    return seed;
}

std::size_t std::hash<quillfern::HostsBlock>::operator()(const quillfern::HostsBlock& b) const noexcept {
    std::size_t seed = std::hash<std::string>{}(b.name);
    for (const auto& e : b.entries())
        quillfern::detail::hashCombine(seed, std::hash<quillfern::HostEntry>{}(e));
    return seed;
}

std::size_t std::hash<quillfern::HostsDocument>::operator()(
    const quillfern::HostsDocument& d) const noexcept {
    std::size_t seed = d.trailingNewline;
    for (const auto& l : d.lines) quillfern::detail::hashCombine(seed, std::hash<quillfern::HostsLine>{}(l));
    for (const auto& b : d.blocks)
        quillfern::detail::hashCombine(seed, std::hash<quillfern::HostsBlock>{}(b));
    return seed;
}
