// Portway: the host file library. Locations of files and folders (VF), folder and file objects with a
// not-found policy, deletion, and the file-type manager (FTM) whose types serve as file-dialog filters.
//
// A location is an absolute POSIX path. It is built from a path or from a folder's location plus names;
// a name is one path component, so appending names never leaves the folder it is appended to. A
// location that could not be built (an empty or relative path, a name with "/", "." or "..") is
// invalid, and stays invalid whatever is appended to it.
#pragma once

#include <cstdint>
#include <string>

#include "KVRoot.hpp"

#if defined(_WIN32)
#define PORTWAY_API __declspec(dllexport)
#else
#define PORTWAY_API __attribute__((visibility("default")))
#endif

using GSErrCode = std::int32_t;

namespace VF {

// Error codes of the file library (0 is success).
inline constexpr GSErrCode ErrIO = -36;              // the operating system refused the operation
inline constexpr GSErrCode ErrInvalidLocation = -37; // the location or name is invalid
inline constexpr GSErrCode ErrNotFound = -43;        // nothing exists at the location
inline constexpr GSErrCode ErrParam = -50;           // an argument is out of range
inline constexpr GSErrCode ErrWrongKind = -1302;     // a file where a folder is wanted, or the reverse
inline constexpr GSErrCode ErrNotEmpty = -47;        // a folder to delete still holds something

// One path component.
class PORTWAY_API Name {
public:
    Name() = default;
    Name(const char* text) : text(text) {}          // NOLINT: implicit on purpose
    Name(const KV::UniString& text) : text(text) {} // NOLINT: implicit on purpose

    const KV::UniString& ToUniString() const noexcept { return text; }
    bool IsEmpty() const noexcept { return text.IsEmpty(); }
    // False for a name holding "/" or NUL and for "." and "..".
    bool IsValid() const;

    bool operator==(const Name& other) const noexcept { return text == other.text; }

private:
    KV::UniString text;
};

// A relative path of one or more names separated by "/".
class PORTWAY_API RelativeLocation {
public:
    RelativeLocation() = default;
    RelativeLocation(const char* path) : path(path) {}               // NOLINT: implicit on purpose
    RelativeLocation(const KV::UniString& path) : path(path) {}      // NOLINT: implicit on purpose
    RelativeLocation(const Name& name) : path(name.ToUniString()) {} // NOLINT: implicit on purpose

    const KV::UniString& ToUniString() const noexcept { return path; }
    // False for an absolute path and for one with a component ".." or NUL. Empty components and "."
    // are skipped.
    bool IsValid() const;

private:
    KV::UniString path;
};

class PORTWAY_API Location {
public:
    // An empty, invalid location.
    Location() = default;
    explicit Location(const KV::UniString& posixPath);
    explicit Location(const char* posixPath);
    // The location of a name inside a folder.
    Location(const Location& folder, const Name& name);
    Location(const Location&) = default;
    Location(Location&&) noexcept = default;
    Location& operator=(const Location&) = default;
    Location& operator=(Location&&) noexcept = default;
    ~Location();

    bool IsValid() const noexcept { return valid; }
    bool IsEmpty() const noexcept { return path.empty(); }
    void Clear() noexcept;

    // Appends one name or a relative path. An empty name or path changes nothing; an invalid one
    // makes the location invalid.
    Location& AppendToLocal(const Name& name);
    Location& AppendToLocal(const RelativeLocation& relative);
    // The last name of the path, empty for "/" and for an invalid location.
    Name GetLastLocalName() const;
    // Removes the last name ("/" stays "/").
    Location& DeleteLastLocalName();

    // The path as text for people and for the system's file functions; empty when invalid.
    KV::UniString ToDisplayText() const;
    // The path as 8-bit text (the bytes the system uses); empty when invalid.
    KV::String ToPosixPath() const;

    bool operator==(const Location& other) const noexcept {
        return valid == other.valid && path == other.path;
    }

private:
    std::string path; // absolute, normalised, without a trailing "/" except for the root
    bool valid = false;
};

// How a folder or file object treats a location where nothing exists yet.
struct NotFoundPolicy {
    enum OnNotFound {
        OnNotFound_Fail = 0,   // the object is invalid (ErrNotFound)
        OnNotFound_Create = 1, // the folder or an empty file is created
    };
};

class PORTWAY_API Folder : public NotFoundPolicy {
public:
    Folder() = default;
    // The folder at location. With OnNotFound_Create, missing folders on the way are created too.
    explicit Folder(const Location& location, OnNotFound policy = OnNotFound_Fail);
    // The sub-folder name of parent (an empty name stands for parent itself). Nothing is created when
    // parent is invalid; the folder then has parent's status.
    Folder(const Folder& parent, const Name& name, OnNotFound policy = OnNotFound_Fail);

    GSErrCode GetStatus() const noexcept { return status; }
    bool IsValid() const noexcept { return status == NoError; }
    // The folder's location (also when the folder is invalid: what it was asked for).
    Location GetLocation() const { return location; }
    void GetLocation(Location& out) const { out = location; }

private:
    void Open(OnNotFound policy, bool createParents);

    Location location;
    GSErrCode status = ErrNotFound;
};

class PORTWAY_API File : public NotFoundPolicy {
public:
    File() = default;
    // The file at location. With OnNotFound_Create an empty file is made when none exists (its folder
    // must exist); an existing file is left as it is.
    explicit File(const Location& location, OnNotFound policy = OnNotFound_Fail);
    File(const Folder& folder, const Name& name, OnNotFound policy = OnNotFound_Fail);

    GSErrCode GetStatus() const noexcept { return status; }
    bool IsValid() const noexcept { return status == NoError; }
    Location GetLocation() const { return location; }
    void GetLocation(Location& out) const { out = location; }

private:
    void Open(OnNotFound policy);

    Location location;
    GSErrCode status = ErrNotFound;
};

class PORTWAY_API FileSystem {
public:
    enum DeleteMode {
        DeleteNow = 0, // the object is removed for good (the only mode there is)
    };
    enum DeleteWhat {
        DeleteFolderOnly = 1, // an empty folder
        DeleteFileOnly = 2,   // a file (or a symbolic link)
        DeleteFileOrFolder = 3,
    };

    // Removes the object at location. Answers NoError, ErrInvalidLocation, ErrNotFound, ErrWrongKind
    // (the object is not of the kind asked for), ErrNotEmpty (a folder with content), ErrParam (an
    // unknown mode or kind) or ErrIO.
    static GSErrCode Delete(const Location& location, int mode = DeleteNow, int what = DeleteFileOrFolder);
    static bool Exists(const Location& location);
};

// The host's file system object.
PORTWAY_API extern FileSystem fileSystem;

class PORTWAY_API MacImplementationBridge {
public:
    // A location from a POSIX path (UTF-8); invalid for an empty or relative path.
    static Location CreateLocationFromPosixPath(const char* posixPath);
    static Location CreateLocationFromPosixPath(const KV::UniString& posixPath);
    static KV::String GetPosixPath(const Location& location) { return location.ToPosixPath(); }
};

} // namespace VF

namespace FTM {

using TypeID = std::int32_t;
using GroupID = std::int32_t;

inline constexpr TypeID UnknownType = 0;
inline constexpr GroupID RootGroup = 1;

class FileTypeRecognizer;

// A file type: a description for people and the file name extensions it covers ("xlsx", or several
// separated by ";").
class PORTWAY_API FileType {
public:
    FileType() = default;
    FileType(const char* description, const char* extensions, std::uint32_t macType = 0,
             std::uint32_t macCreator = 0, std::int32_t iconId = 0,
             const FileTypeRecognizer* recognizer = nullptr, const char* mimeType = nullptr,
             bool visible = true);

    const KV::UniString& GetDescription() const noexcept { return description; }
    const KV::UniString& GetExtensions() const noexcept { return extensions; }
    KV::Array<KV::UniString> GetExtensionList() const;
    const KV::UniString& GetMimeType() const noexcept { return mimeType; }
    bool IsVisible() const noexcept { return visible; }
    // True when the file name ends with "." and one of the extensions (ignoring ASCII case), or when
    // the type names no extension.
    bool Matches(const KV::UniString& fileName) const;

    bool operator==(const FileType& other) const;

private:
    KV::UniString description;
    KV::UniString extensions;
    KV::UniString mimeType;
    std::uint32_t macType = 0;
    std::uint32_t macCreator = 0;
    std::int32_t iconId = 0;
    bool visible = true;
};

// Registers file types in groups. Types live in one process-wide registry, so a TypeID stays usable
// after the manager that added it is gone; adding an equal type again gives the same TypeID.
class PORTWAY_API FileTypeManager {
public:
    explicit FileTypeManager(const char* name);
    ~FileTypeManager();
    FileTypeManager(const FileTypeManager&) = delete;
    FileTypeManager& operator=(const FileTypeManager&) = delete;

    const KV::UniString& GetName() const noexcept { return name; }

    // The TypeID of a registered type equal to type in group, or UnknownType.
    TypeID SearchForType(const FileType& type, GroupID group = RootGroup) const;
    // Registers type in group and answers its TypeID (UnknownType for an unknown group).
    TypeID AddType(const FileType& type, GroupID group = RootGroup);

    // The registered type of an id; false (out unchanged) for an unknown id.
    static bool GetType(TypeID id, FileType& out);

private:
    KV::UniString name;
};

} // namespace FTM
