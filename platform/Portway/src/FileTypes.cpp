/*
 * Keeps a process-wide list of file types and matches file names against their extensions. The
 * managers hold just a name; their methods share one registry, and its mutex guards each search,
 * addition and lookup. An id is the position in the list plus one, so entries must never be
 * removed or reordered. Matching works on the type's own text and needs no lock.
 */
#include <mutex>
#include <vector>

#include "Portway.hpp"

namespace FTM {

namespace {

struct Registered {
    FileType type;
    GroupID group;
};

struct Registry {
    std::mutex mutex;
    std::vector<Registered> types; // TypeID n is element n - 1
};

// The local static is built on first use and its initialisation is thread-safe, so callers in
// other static initialisers can use it too.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

char16_t AsciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool EndsWithNoCase(const std::u16string& text, const std::u16string& tail) {
    if (tail.size() > text.size()) {
        return false;
    }
    // The size test above keeps this unsigned subtraction from wrapping. For "a.txt" and ".txt"
    // the offset is 1.
    const std::size_t offset = text.size() - tail.size();
    for (std::size_t i = 0; i < tail.size(); ++i) {
        if (AsciiLower(text[offset + i]) != AsciiLower(tail[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

FileType::FileType(const char* description, const char* extensions, std::uint32_t macType,
                   std::uint32_t macCreator, std::int32_t iconId, const FileTypeRecognizer*,
                   const char* mimeType, bool visible)
    : description(description), extensions(extensions), mimeType(mimeType), macType(macType),
      macCreator(macCreator), iconId(iconId), visible(visible) {}

// Trims before looking for the dot, so "csv; .TXT" gives "csv" and "TXT". Empty pieces are
// dropped, and letter case is kept for Matches to ignore.
KV::Array<KV::UniString> FileType::GetExtensionList() const {
    KV::Array<KV::UniString> list;
    extensions.Split(";", [&](const KV::UniString& piece) {
        KV::UniString ext = piece.GetTrimmed();
        if (ext.BeginsWith(".")) {
            ext = ext.GetSubstring(1);
        }
        if (!ext.IsEmpty()) {
            list.Push(ext);
        }
    });
    return list;
}

bool FileType::Matches(const KV::UniString& fileName) const {
    const KV::Array<KV::UniString> list = GetExtensionList();
    if (list.IsEmpty()) {
        return true;
    }
    for (const KV::UniString& ext : list) {
        // The added dot makes the extension a whole suffix: "a.xlsx" matches "xlsx", while the
        // bare name "xlsx" is shorter than ".xlsx" and does not.
        if (EndsWithNoCase(fileName.ToU16String(), u"." + ext.ToU16String())) {
            return true;
        }
    }
    return false;
}

// Extensions are compared as written, not as a list, so "csv;txt" and "txt;csv" are different
// types and get separate ids.
bool FileType::operator==(const FileType& other) const {
    return description == other.description && extensions == other.extensions && mimeType == other.mimeType &&
           macType == other.macType && macCreator == other.macCreator && iconId == other.iconId &&
           visible == other.visible;
}

FileTypeManager::FileTypeManager(const char* name) : name(name) {}
FileTypeManager::~FileTypeManager() = default;

namespace {

// The caller must hold r.mutex. It is not locked here because std::mutex is not recursive and
// AddType needs search and insertion under one lock.
TypeID FindLocked(const Registry& r, const FileType& type, GroupID group) {
    for (std::size_t i = 0; i < r.types.size(); ++i) {
        if (r.types[i].group == group && r.types[i].type == type) {
            return static_cast<TypeID>(i + 1);
        }
    }
    return UnknownType;
}

} // namespace

TypeID FileTypeManager::SearchForType(const FileType& type, GroupID group) const {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return FindLocked(r, type, group);
}

TypeID FileTypeManager::AddType(const FileType& type, GroupID group) {
    if (group != RootGroup) {
        return UnknownType;
    }
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Searching and adding under the same lock keeps two threads from registering equal types
    // twice.
    if (const TypeID existing = FindLocked(r, type, group); existing != UnknownType) {
        return existing;
    }
    r.types.push_back(Registered{type, group});
    // The size after the push is the new id: the first type gets 1, which leaves 0 for
    // UnknownType.
    return static_cast<TypeID>(r.types.size());
}

bool FileTypeManager::GetType(TypeID id, FileType& out) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Ids below 1 are refused before the cast, which would turn a negative id into a huge index.
    if (id < 1 || static_cast<std::size_t>(id) > r.types.size()) {
        return false;
    }
    // Copied while the lock is held, because a later push_back may move the elements.
    out = r.types[static_cast<std::size_t>(id) - 1].type;
    return true;
}

} // namespace FTM
