/*
 * Builds and edits absolute paths purely as text, without looking at the disk. The constructors
 * normalise their input once, and the append methods add checked components, so a valid location
 * stays normalised. A path is non-empty exactly when the location is valid, and Clear resets both
 * together. Relative paths are checked as a whole, then appended through the single-name method.
 */
#include <filesystem>

#include "Portway.hpp"

namespace VF {

namespace {

bool HasNul(const std::string& s) {
    return s.find('\0') != std::string::npos;
}

bool IsValidComponent(const std::string& s) {
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos && !HasNul(s);
}

// An absolute, lexically normalised path without a trailing "/"; empty when the text is no absolute
// path.
std::string NormalisePath(const std::string& text) {
    if (text.empty() || text[0] != '/' || HasNul(text)) {
        return std::string();
    }
    // Works on the text alone: "/data/x/../docs" becomes "/data/docs" even if x is a symbolic link
    // or does not exist.
    std::string out = std::filesystem::path(text).lexically_normal().string();
    // Normalising "/data//docs/./" leaves a trailing slash, which is dropped here so that equal
    // folders compare equal; the size test spares the root.
    while (out.size() > 1 && out.back() == '/') {
        out.pop_back();
    }
    return out;
}

} // namespace

bool Name::IsValid() const {
    return IsValidComponent(text.ToCStr().ToStdString());
}

bool RelativeLocation::IsValid() const {
    const std::string p = path.ToCStr().ToStdString();
    if (!p.empty() && p[0] == '/') {
        return false;
    }
    if (HasNul(p)) {
        return false;
    }
    std::size_t start = 0;
    while (start <= p.size()) {
        std::size_t end = p.find('/', start);
        if (end == std::string::npos) {
            end = p.size();
        }
        // Compares the whole component, so a name such as "..x" passes while "a/.." is refused.
        if (p.compare(start, end - start, "..") == 0) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// A null pointer is treated as empty text and gives an invalid location.
Location::Location(const char* posixPath) : path(NormalisePath(posixPath != nullptr ? posixPath : "")) {
    valid = !path.empty();
}

// The C string constructor reads up to the first NUL, so "/a", NUL, "b" would pass as "/a" without
// the check below.
Location::Location(const KV::UniString& posixPath) : Location(posixPath.ToCStr().Get()) {
    // A text with NUL inside cannot be a path.
    if (posixPath.Contains(u'\0')) {
        Clear();
    }
}

Location::Location(const Location& folder, const Name& name) : Location(folder) {
    AppendToLocal(name);
}

Location::~Location() = default;

void Location::Clear() noexcept {
    path.clear();
    valid = false;
}

Location& Location::AppendToLocal(const Name& name) {
    if (!valid || name.IsEmpty()) {
        return *this;
    }
    const std::string component = name.ToUniString().ToCStr().ToStdString();
    if (!IsValidComponent(component) || name.ToUniString().Contains(u'\0')) {
        Clear();
        return *this;
    }
    // A valid path is never empty, so back() is defined. The root already ends with a slash: "/"
    // plus "Sentrel" gives "/Sentrel", not "//Sentrel".
    if (path.back() != '/') {
        path += '/';
    }
    path += component;
    return *this;
}

Location& Location::AppendToLocal(const RelativeLocation& relative) {
    if (!valid) {
        return *this;
    }
    // Checks the whole path before appending, so a bad later component cannot leave the location
    // half extended.
    if (!relative.IsValid() || relative.ToUniString().Contains(u'\0')) {
        Clear();
        return *this;
    }
    const std::string p = relative.ToUniString().ToCStr().ToStdString();
    std::size_t start = 0;
    while (start < p.size()) {
        std::size_t end = p.find('/', start);
        if (end == std::string::npos) {
            end = p.size();
        }
        const std::string component = p.substr(start, end - start);
        // For "./a//b.csv" the pieces are ".", "a", "" and "b.csv"; just "a" and "b.csv" are
        // appended.
        if (!component.empty() && component != ".") {
            AppendToLocal(Name(KV::UniString(component)));
        }
        start = end + 1;
    }
    return *this;
}

Name Location::GetLastLocalName() const {
    if (!valid || path == "/") {
        return Name();
    }
    // A valid path starts with a slash, so rfind finds one.
    return Name(KV::UniString(path.substr(path.rfind('/') + 1)));
}

Location& Location::DeleteLastLocalName() {
    if (valid && path != "/") {
        const std::size_t slash = path.rfind('/');
        // Keeps the leading slash when one name is left: "/data" becomes "/", while "/data/docs"
        // is cut at index 5 to "/data".
        path.erase(slash == 0 ? 1 : slash);
    }
    return *this;
}

KV::UniString Location::ToDisplayText() const {
    return valid ? KV::UniString(path) : KV::UniString();
}

KV::String Location::ToPosixPath() const {
    return valid ? KV::String(path) : KV::String();
}

Location MacImplementationBridge::CreateLocationFromPosixPath(const char* posixPath) {
    return Location(posixPath);
}

Location MacImplementationBridge::CreateLocationFromPosixPath(const KV::UniString& posixPath) {
    return Location(posixPath);
}

} // namespace VF
