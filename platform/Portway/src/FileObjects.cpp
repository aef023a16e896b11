/*
 * Turns locations into checked folders and files on disk, creates them on request and deletes
 * them. A constructor settles the location first and then calls Open, which looks at the disk and
 * leaves its outcome in status; failures are reported as codes, not as exceptions from the file
 * system calls. An object made from a folder takes over that folder's error before it touches the
 * disk. The status describes the moment of opening, since no handle stays open afterwards.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "Portway.hpp"

namespace fs = std::filesystem;

namespace VF {

FileSystem fileSystem;

namespace {

// Compares with portable error conditions, so codes from std::filesystem and from errno both map
// correctly. Anything not listed, such as a denied permission, becomes ErrIO.
GSErrCode FromError(const std::error_code& ec) {
    if (ec == std::errc::no_such_file_or_directory) {
        return ErrNotFound;
    }
    if (ec == std::errc::not_a_directory || ec == std::errc::is_a_directory) {
        return ErrWrongKind;
    }
    if (ec == std::errc::directory_not_empty) {
        return ErrNotEmpty;
    }
    return ErrIO;
}

} // namespace

Folder::Folder(const Location& location, OnNotFound policy) : location(location) {
    Open(policy, true);
}

Folder::Folder(const Folder& parent, const Name& name, OnNotFound policy) : location(parent.location) {
    if (!parent.IsValid()) {
        status = parent.status;
        // The name is appended even though the parent failed, so GetLocation still tells what was
        // asked for.
        location.AppendToLocal(name);
        return;
    }
    location.AppendToLocal(name);
    // Parents are not created here: if the parent has vanished since it was opened, creation fails
    // instead of rebuilding the path to it.
    Open(policy, false);
}

void Folder::Open(OnNotFound policy, bool createParents) {
    if (!location.IsValid()) {
        status = ErrInvalidLocation;
        return;
    }
    // An enum variable can hold a cast integer outside its enumerators, so the value is checked
    // before anything is created.
    if (policy != OnNotFound_Fail && policy != OnNotFound_Create) {
        status = ErrParam;
        return;
    }
    const fs::path p(location.ToPosixPath().ToStdString());
    std::error_code ec;
    // Follows symbolic links, so a link to a folder counts as a folder. The error_code overload
    // keeps a missing path from throwing.
    const fs::file_status st = fs::status(p, ec);
    if (fs::is_directory(st)) {
        status = NoError;
        return;
    }
    if (fs::exists(st)) {
        status = ErrWrongKind;
        return;
    }
    if (policy != OnNotFound_Create) {
        status = ErrNotFound;
        return;
    }
    ec.clear();
    if (createParents) {
        fs::create_directories(p, ec);
    } else {
        fs::create_directory(p, ec);
    }
    if (ec) {
        status = FromError(ec);
        return;
    }
    // Creating a folder that already exists is no error, so the final state decides; a folder made
    // by another process in between is accepted.
    status = fs::is_directory(p, ec) ? NoError : ErrIO;
}

File::File(const Location& location, OnNotFound policy) : location(location) {
    Open(policy);
}

File::File(const Folder& folder, const Name& name, OnNotFound policy) : location(folder.GetLocation(), name) {
    if (!folder.IsValid()) {
        status = folder.GetStatus();
        return;
    }
    // An empty name would leave the folder's own location, so it is refused as a bad name before
    // Open could report the wrong kind.
    if (name.IsEmpty()) {
        status = ErrInvalidLocation;
        return;
    }
    Open(policy);
}

void File::Open(OnNotFound policy) {
    if (!location.IsValid()) {
        status = ErrInvalidLocation;
        return;
    }
    if (policy != OnNotFound_Fail && policy != OnNotFound_Create) {
        status = ErrParam;
        return;
    }
    const std::string p = location.ToPosixPath().ToStdString();
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    if (fs::is_directory(st)) {
        status = ErrWrongKind;
        return;
    }
    if (fs::exists(st)) {
        status = NoError;
        return;
    }
    if (policy != OnNotFound_Create) {
        status = ErrNotFound;
        return;
    }
    // Create without truncating: another writer may have made it in between.
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        // errno is read before any other call can overwrite it.
        status = FromError(std::error_code(errno, std::generic_category()));
        return;
    }
    ::close(fd);
    status = NoError;
}

GSErrCode FileSystem::Delete(const Location& location, int mode, int what) {
    if (!location.IsValid()) {
        return ErrInvalidLocation;
    }
    if (mode != DeleteNow || what < DeleteFolderOnly || what > DeleteFileOrFolder) {
        return ErrParam;
    }
    const fs::path p(location.ToPosixPath().ToStdString());
    std::error_code ec;
    // Looks at the link itself, unlike Open: a dangling link can be deleted, and a link to a
    // folder counts as a file.
    const fs::file_status st = fs::symlink_status(p, ec);
    if (!fs::exists(st)) {
        return ErrNotFound;
    }
    const bool isFolder = fs::is_directory(st);
    if ((isFolder && what == DeleteFileOnly) || (!isFolder && what == DeleteFolderOnly)) {
        return ErrWrongKind;
    }
    ec.clear();
    // The removal is not recursive, so a folder with content gives ErrNotEmpty. A false result
    // without an error means the object vanished after the status call.
    if (!fs::remove(p, ec)) {
        return ec ? FromError(ec) : ErrNotFound;
    }
    return NoError;
}

bool FileSystem::Exists(const Location& location) {
    if (!location.IsValid()) {
        return false;
    }
    std::error_code ec;
    return fs::exists(fs::symlink_status(location.ToPosixPath().ToStdString(), ec));
}

} // namespace VF
