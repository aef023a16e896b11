// Feeds arbitrary bytes to the text and path functions of KVRoot and Portway and checks the properties
// that callers rely on: conversions settle after one round, Split and ReplaceAll agree, Trim leaves no
// white space, GUID text reads back, numbers read as the C library reads them, and a name appended to
// a folder stays inside it.
#include <unicode/uchar.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "KVRoot.hpp"
#include "Portway.hpp"

namespace {

// Aborts instead of returning a result, so the fuzzer records the current input as a crash; unlike
// assert, it also works in builds that define NDEBUG.
void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "property violated: %s\n", what);
        std::abort();
    }
}

// Compares s with its own round trip and not with the input bytes, since malformed UTF-8 need not
// survive the first conversion unchanged.
void CheckText(const std::string& bytes) {
    const KV::UniString s(bytes.c_str());
    const KV::UniString again(s.ToCStr().Get());
    Check(again == s, "UTF-8 round trip settles");

    KV::UniString trimmed = s.GetTrimmed();
    if (!trimmed.IsEmpty()) {
        Check(!u_isUWhiteSpace(trimmed[0]) && !u_isUWhiteSpace(trimmed[trimmed.GetLength() - 1]),
              "trimmed ends");
    }
    // The copy is trimmed in place, so GetTrimmed and Trim are held to the same result.
    KV::UniString twice = trimmed;
    twice.Trim();
    Check(twice == trimmed, "Trim is idempotent");

    // Split at the first character (or a two-character delimiter), then join the pieces again.
    if (s.GetLength() >= 2) {
        // The low bit of the second character picks the delimiter length, so the input itself
        // steers both cases. For "abcab", b is 98 and even, so the delimiter is "a" and the text
        // "bcab": Split gives "bc" and "b", and ReplaceAll must count 1.
        const KV::UniString delimiter = s.GetSubstring(0, (s[1] & 1) ? 2 : 1);
        const KV::UniString text = s.GetSubstring(delimiter.GetLength());
        KV::UniString joined;
        KV::USize pieces = 0;
        text.Split(delimiter, [&](const KV::UniString& piece) {
            if (pieces++ > 0) {
                joined.Append(delimiter);
            }
            joined.Append(piece);
        });
        Check(joined == text, "Split pieces join back");
        KV::UniString replaced = text;
        const KV::USize count = replaced.ReplaceAll(delimiter, "");
        // A text with n delimiters has n + 1 pieces. Empty text is set apart so that the check
        // does not depend on how many pieces Split reports for it.
        Check(text.IsEmpty() ? count == 0 : count + 1 == pieces, "ReplaceAll count matches Split");
        // Removing a two-unit delimiter can join its halves into a new one, as "aabb" without "ab"
        // leaves "ab", so a longer delimiter may remain.
        Check(!replaced.Contains(delimiter) || delimiter.GetLength() > 1, "ReplaceAll removes a single unit");
        KV::UniString first = text, last = text;
        Check(first.ReplaceFirst(delimiter, "") == (count > 0), "ReplaceFirst finds what ReplaceAll found");
        Check(last.ReplaceLast(delimiter, "") == (count > 0), "ReplaceLast finds what ReplaceAll found");
    }
}

void CheckGuid(const std::string& bytes) {
    KV::Guid g;
    if (KV::Guid::Parse(bytes.c_str(), g)) {
        KV::Guid back;
        Check(KV::Guid::Parse(g.ToUniString().ToCStr().Get(), back) && back == g, "GUID text reads back");
    }
}

void CheckNumber(const std::string& bytes) {
    // Starts at a value other than 0, so a failed conversion that leaves the output untouched is
    // caught by the last check.
    KV::Int32 value = 7;
    const bool ok = KV::strtovalue(bytes.c_str(), value, KV::ToValueLeading, KV::TrimWhiteSpace);
    const char* start = bytes.c_str();
    char* end = nullptr;
    // strtoll sets errno on overflow but does not reset it on success, so an old ERANGE would
    // spoil the reference.
    errno = 0;
    const long long reference = std::strtoll(start, &end, 10);
    // The wider type exposes values outside 32 bits: 2147483648 is read without ERANGE but exceeds
    // INT_MAX, so strtovalue must fail and give 0.
    const bool refOk = end != start && errno != ERANGE && reference >= INT_MIN && reference <= INT_MAX;
    Check(ok == refOk, "strtovalue agrees with strtoll on success");
    Check(ok ? value == reference : value == 0, "strtovalue value");
}

void CheckPaths(const std::string& bytes) {
    const VF::Location folder("/base/folder");
    VF::Location file(folder, VF::Name(KV::UniString(bytes.c_str())));
    if (file.IsValid()) {
        const std::string path = file.ToPosixPath().ToStdString();
        // An empty name leaves the folder's own path, hence the first alternative. Otherwise the
        // path must begin with the folder and hold no further slash.
        Check(path == "/base/folder" ||
                  (path.rfind("/base/folder/", 0) == 0 &&
                   path.find('/', std::string("/base/folder/").size()) == std::string::npos),
              "a name stays one component inside its folder");
    }
    VF::Location relative(folder);
    relative.AppendToLocal(VF::RelativeLocation(KV::UniString(bytes.c_str())));
    if (relative.IsValid()) {
        const std::string path = relative.ToPosixPath().ToStdString();
        // A relative path may add several components, so just the prefix is tested here.
        Check(path == "/base/folder" || path.rfind("/base/folder/", 0) == 0, "a relative path stays inside");
    }
    const VF::Location any(bytes.c_str());
    if (any.IsValid()) {
        Check(VF::Location(any.ToPosixPath().Get()) == any, "a location's path builds the same location");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The checks pass C strings, so the text ends at the first NUL; without one, find gives npos
    // and substr keeps everything.
    const std::string text = bytes.substr(0, bytes.find('\0'));
    CheckText(text);
    CheckGuid(text);
    CheckNumber(text);
    CheckPaths(text);
    return 0;
}
