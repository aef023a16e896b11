/*
 * Gives the project model its GUID handling, its look-ups and its file load and save. GUIDs are
 * kept in the host's byte order and swapped when they are written or parsed as text. The Find
 * methods return pointers into the project's own vectors, or null for no match, so changing those
 * vectors can leave an earlier result dangling. Loading reads the whole file before ParseProject
 * sees it; saving writes a sibling that then replaces the old file.
 */
#include "Project.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace pelmora {

bool HostGuid::IsNull() const {
    for (uint8_t b : bytes)
        if (b != 0)
            return false;
    return true;
}

// The text form writes the first three groups as little-endian numbers of bytes 0-3, 4-5 and 6-7
// (the host core's form), the last two groups as the remaining bytes in order.
static std::array<uint8_t, 16> SwapToTextOrder(const std::array<uint8_t, 16>& b) {
    // Bytes 00 01 02 03 04 05 06 07 become 03 02 01 00 05 04 07 06; bytes 8 to 15 stay in place.
    return {b[3], b[2], b[1],  b[0],  b[5],  b[4],  b[7],  b[6],
            b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]};
}

std::array<uint8_t, 16> HostGuid::TextOrderBytes() const {
    return SwapToTextOrder(bytes);
}

HostGuid HostGuid::FromTextOrderBytes(const std::array<uint8_t, 16>& textOrder) {
    HostGuid g;
    g.bytes = SwapToTextOrder(textOrder); // the swap is its own inverse
    return g;
}

std::string HostGuid::ToText() const {
    static const char* hex = "0123456789ABCDEF";
    auto t = TextOrderBytes();
    std::string s;
    s.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Dashes fall before bytes 4, 6, 8 and 10, which gives groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            s += '-';
        s += hex[t[i] >> 4];
        s += hex[t[i] & 15];
    }
    return s;
}

std::optional<HostGuid> HostGuid::FromText(const std::string& text) {
    // 32 digits and 4 dashes make exactly 36 characters, so after this test pos cannot run past
    // the end. A text in braces is refused here.
    if (text.size() != 36)
        return std::nullopt;
    std::array<uint8_t, 16> t{};
    size_t pos = 0;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            if (text[pos] != '-')
                return std::nullopt;
            ++pos;
        }
        int v = 0;
        for (int k = 0; k < 2; ++k) {
            char c = text[pos++];
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return std::nullopt;
            v = v * 16 + d;
        }
        t[i] = static_cast<uint8_t>(v);
    }
    return FromTextOrderBytes(t);
}

HostGuid NewGuid() {
    // Seeded once, at the first call; later calls continue the same sequence.
    static std::mt19937_64 rng{std::random_device{}()};
    HostGuid g;
    for (int i = 0; i < 16; i += 8) {
        uint64_t v = rng();
        for (int k = 0; k < 8; ++k)
            g.bytes[i + k] = static_cast<uint8_t>(v >> (8 * k));
    }
    g.bytes[6] = static_cast<uint8_t>((g.bytes[6] & 0x0F) | 0x40);
    g.bytes[8] = static_cast<uint8_t>((g.bytes[8] & 0x3F) | 0x80);
    return g;
}

HostGuid DerivedGuid(const std::string& seed) {
    HostGuid g;
    uint64_t h1 = 1469598103934665603ULL, h2 = 1099511628211ULL * 31;
    // Two hashes run over the same characters with different mixing, one for each half of the
    // GUID. Nothing random enters, so equal seeds give equal GUIDs.
    for (unsigned char c : seed) {
        h1 = (h1 ^ c) * 1099511628211ULL;
        h2 = (h2 ^ c) * 0x100000001B3ULL + 0x9E3779B97F4A7C15ULL;
    }
    for (int k = 0; k < 8; ++k) {
        g.bytes[k] = static_cast<uint8_t>(h1 >> (8 * k));
        g.bytes[8 + k] = static_cast<uint8_t>(h2 >> (8 * k));
    }
    return g;
}

Element* Project::FindElement(const HostGuid& g) {
    // elementPlaces answers a position in elements, or a negative number when the GUID is not
    // there.
    const long i = elementPlaces.Find(elements, g);
    return i < 0 ? nullptr : &elements[static_cast<size_t>(i)];
}

const Element* Project::FindElement(const HostGuid& g) const {
    const long i = elementPlaces.Find(elements, g);
    return i < 0 ? nullptr : &elements[static_cast<size_t>(i)];
}

Markup* Project::FindMarkup(const HostGuid& g) {
    const long i = markupPlaces.Find(markups, g);
    return i < 0 ? nullptr : &markups[static_cast<size_t>(i)];
}

PropertyGroup* Project::FindGroup(const HostGuid& g) {
    for (auto& gr : propertyGroups)
        if (gr.guid == g)
            return &gr;
    return nullptr;
}

PropertyDefinition* Project::FindDefinition(const HostGuid& g, PropertyGroup** group) {
    for (auto& gr : propertyGroups)
        for (auto& d : gr.definitions)
            if (d.guid == g) {
                // Set only on a hit; on a miss the caller's group pointer keeps its old value.
                if (group)
                    *group = &gr;
                return &d;
            }
    return nullptr;
}

const PropertyDefinition* Project::FindDefinition(const HostGuid& g, const PropertyGroup** group) const {
    PropertyGroup* gr = nullptr;
    // The cast only selects the other overload, which changes nothing in the project. Unlike
    // there, *group becomes null on a miss, because gr starts as null.
    auto* d = const_cast<Project*>(this)->FindDefinition(g, &gr);
    if (group)
        *group = gr;
    return d;
}

static const ClassificationItem* FindItemIn(const std::vector<ClassificationItem>& items, const HostGuid& g) {
    for (const auto& it : items) {
        if (it.guid == g)
            return &it;
        if (auto* c = FindItemIn(it.children, g))
            return c;
    }
    return nullptr;
}

const ClassificationItem* Project::FindClassificationItem(const HostGuid& g,
                                                          const ClassificationSystem** system) const {
    for (const auto& s : classificationSystems)
        if (auto* it = FindItemIn(s.items, g)) {
            if (system)
                *system = &s;
            return it;
        }
    return nullptr;
}

static const NavigatorItem* FindNavIn(const NavigatorItem& item, const HostGuid& g) {
    if (item.guid == g)
        return &item;
    for (const auto& c : item.children)
        if (auto* f = FindNavIn(c, g))
            return f;
    return nullptr;
}

const NavigatorItem* Project::FindNavigatorItem(const HostGuid& g) const {
    for (const auto& m : navigator)
        if (auto* f = FindNavIn(m.root, g))
            return f;
    return nullptr;
}

std::vector<std::pair<HostGuid, HostGuid>> Project::ParentTable(const Translator& t) const {
    // A table that the translator brings replaces the derived one entirely, even when it is empty.
    if (t.parentTable)
        return *t.parentTable;
    std::vector<std::pair<HostGuid, HostGuid>> table;
    // Spatial items come before elements. Entries without a parent are left out, so a look-up for
    // them finds nothing.
    for (const auto& s : spatial)
        if (!s.parent.IsNull())
            table.emplace_back(s.guid, s.parent);
    for (const auto& e : elements)
        if (!e.container.IsNull())
            table.emplace_back(e.guid, e.container);
    return table;
}

std::string ProjectError::ToText(const std::string& file) const {
    std::string s = file;
    if (line > 0) {
        s += ':';
        s += std::to_string(line);
    }
    s += ": ";
    s += reason;
    return s;
}

bool LoadProjectFile(const std::string& path, Project& out, ProjectError& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = {"cannot open the project file", 0};
        return false;
    }
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    // 64 * 1024 * 1024 is 67108864 bytes, and a file of exactly that size still passes. The limit
    // is tested before the string is allocated.
    constexpr std::streamoff maxSize = 64LL * 1024 * 1024;
    if (size < 0 || size > maxSize) {
        error = {"the project file is larger than 64 MB", 0};
        return false;
    }
    std::string text(static_cast<size_t>(size), '\0');
    in.read(text.data(), size);
    // A read that gets fewer than size bytes sets the fail state, so a file that shrank meanwhile
    // is refused, not parsed with trailing zeros.
    if (!in) {
        error = {"cannot read the project file", 0};
        return false;
    }
    return ParseProject(text, out, error);
}

bool SaveProjectFile(const std::string& path, const Project& project, std::string& error) {
    std::string text = WriteProject(project);
    std::string tmp = path + ".saving";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) {
            error = "cannot create " + tmp;
            return false;
        }
        out << text;
        // Flushing brings write errors out while the old file is still untouched.
        if (!out.flush()) {
            error = "cannot write " + tmp;
            return false;
        }
    }
    // The inner block has closed the stream by now, so a complete file takes the old one's place;
    // if the rename fails, the old file stays.
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        error = "cannot replace " + path;
        return false;
    }
    return true;
}

// Walks the three kinds of holder in turn; a new kind of object with property values needs its own
// loop here.
void Project::EraseValues(const std::function<bool(const PropertyValue&)>& gone) {
    for (auto& e : elements)
        std::erase_if(e.values, gone);
    for (auto& s : systems)
        std::erase_if(s.values, gone);
    for (auto& s : spatial)
        std::erase_if(s.values, gone);
}

const InjectedFailure* Project::FailureFor(const std::string& operation,
                                           std::initializer_list<std::string> targets) const {
    // The first match in list order wins. A target of "*" matches even when no targets are given,
    // while empty target texts are skipped and so match nothing.
    for (const auto& f : testFailures) {
        if (f.operation != operation)
            continue;
        if (f.target == "*")
            return &f;
        for (const auto& t : targets)
            if (!t.empty() && t == f.target)
                return &f;
    }
    return nullptr;
}

} // namespace pelmora
