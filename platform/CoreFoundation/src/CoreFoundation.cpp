/*
 * Implements counted strings, file URLs and bundles, and finds the folder that holds a loaded
 * image. Callers hold opaque pointers; the functions turn them back into a common counted base and
 * use dynamic_cast where the kind of object matters. Strings keep UTF-16 while URLs keep UTF-8, so
 * text passes through the two converters whenever it moves between them. A bundle holds one
 * reference to its URL and gives it up when it is destroyed.
 */
#include "CoreFoundation.hpp"

#include <dlfcn.h>
#include <link.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

// The count starts at 1, which is the creator's own reference. The virtual destructor lets
// CFRelease delete any kind through this base and gives dynamic_cast the type information it
// needs.
struct __CFObject {
    __CFObject() = default;
    __CFObject(const __CFObject&) = delete;
    __CFObject& operator=(const __CFObject&) = delete;
    virtual ~__CFObject() = default;
    std::atomic<long> retainCount{1};
};

struct __CFString : __CFObject {
    std::u16string text;
};

struct __CFURL : __CFObject {
    // NewURL strips trailing slashes before storing, and CFEqual compares this text exactly, so
    // code that fills the field directly must supply the same form.
    std::string path; // UTF-8, POSIX
    bool isDirectory = false;
};

struct __CFBundle : __CFObject {
    CFURLRef url = nullptr;
    // CFRelease ignores null, so a bundle whose URL was not yet set can be destroyed too.
    ~__CFBundle() override { CFRelease(url); }
};

namespace {

// Casting straight from void* relies on __CFObject being the sole base, at the same address as the
// whole object. Placing another base ahead of it would break this cast. The pointer must be null
// or refer to a live object of this library.
__CFObject* Object(CFTypeRef ref) {
    return static_cast<__CFObject*>(const_cast<void*>(ref));
}

// Answers null for a null reference and for an object that is not a string, so callers need one
// check for both.
const __CFString* AsString(CFTypeRef ref) {
    return ref == nullptr ? nullptr : dynamic_cast<const __CFString*>(Object(ref));
}

bool FromUtf8(const char* text, std::size_t length, std::u16string& out) {
    out.clear();
    if (length == 0) {
        return true;
    }
    if (length > static_cast<std::size_t>(INT32_MAX)) {
        return false;
    }
    // One UTF-16 unit per input byte is enough room: "é" takes 2 bytes and becomes 1 unit, and a
    // 4-byte sequence becomes 2. The text is cut to the written length afterwards.
    out.resize(length);
    int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &written,
                         text, static_cast<int32_t>(length), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) {
        out.clear();
        return false;
    }
    out.resize(static_cast<std::size_t>(written));
    return true;
}

bool ToUtf8(const std::u16string& text, std::string& out) {
    out.clear();
    if (text.empty()) {
        return true;
    }
    // Keeps three times the length within int32_t, the type ICU uses for capacities.
    if (text.size() > static_cast<std::size_t>(INT32_MAX / 3)) {
        return false;
    }
    // A UTF-16 unit needs at most 3 UTF-8 bytes; a surrogate pair is 2 units and needs 4 bytes,
    // less than the 6 reserved.
    out.resize(text.size() * 3);
    int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &written,
                       reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()), 0xFFFD,
                       nullptr, &status);
    if (U_FAILURE(status)) {
        out.clear();
        return false;
    }
    out.resize(static_cast<std::size_t>(written));
    return true;
}

__CFString* NewString(std::u16string text) {
    auto* s = new (std::nothrow) __CFString();
    if (s != nullptr) {
        s->text = std::move(text);
    }
    return s;
}

CFURLRef NewURL(std::string path, bool isDirectory) {
    auto* url = new (std::nothrow) __CFURL();
    if (url == nullptr) {
        return nullptr;
    }
    // Stopping at one character keeps the root: "/tmp/a//" becomes "/tmp/a", while "/" stays "/".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    url->path = std::move(path);
    url->isDirectory = isDirectory;
    return url;
}

} // namespace

extern "C" {

CF_API CFTypeRef CFRetain(CFTypeRef object) {
    if (object != nullptr) {
        Object(object)->retainCount.fetch_add(1, std::memory_order_relaxed);
    }
    return object;
}

CF_API void CFRelease(CFTypeRef object) {
    if (object == nullptr) {
        return;
    }
    __CFObject* o = Object(object);
    // fetch_sub answers the count before the subtraction, so 1 means this was the last reference.
    // The acquire-release order makes other threads' earlier writes to the object visible before
    // it is deleted.
    if (o->retainCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete o;
    }
}

CF_API CFIndex CFGetRetainCount(CFTypeRef object) {
    return object == nullptr ? 0 : Object(object)->retainCount.load(std::memory_order_relaxed);
}

// The kind of the first object picks the comparison. URLs compare by path alone, ignoring
// isDirectory; two distinct bundles are unequal even when their URLs match.
CF_API bool CFEqual(CFTypeRef a, CFTypeRef b) {
    if (a == b) {
        return true;
    }
    if (a == nullptr || b == nullptr) {
        return false;
    }
    const __CFObject* oa = Object(a);
    const __CFObject* ob = Object(b);
    if (const auto* sa = dynamic_cast<const __CFString*>(oa)) {
        const auto* sb = dynamic_cast<const __CFString*>(ob);
        return sb != nullptr && sa->text == sb->text;
    }
    if (const auto* ua = dynamic_cast<const __CFURL*>(oa)) {
        const auto* ub = dynamic_cast<const __CFURL*>(ob);
        return ub != nullptr && ua->path == ub->path;
    }
    return false;
}

CF_API CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* text, CFStringEncoding encoding) {
    if (text == nullptr || encoding != kCFStringEncodingUTF8) {
        return nullptr;
    }
    std::u16string units;
    // The conversion allocates, and catching bad_alloc here turns a shortage of memory into a null
    // result for the caller.
    try {
        if (!FromUtf8(text, std::strlen(text), units)) {
            return nullptr;
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return NewString(std::move(units));
}

CF_API CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef, CFIndex maxLength, CFStringRef text) {
    const __CFString* source = AsString(text);
    // The limit is checked only against the present text and is not stored, so later appends are
    // not bound by it. With 5 units, a limit of 4 gives null and a limit of 0 copies everything.
    if (source == nullptr || maxLength < 0 ||
        (maxLength > 0 && source->text.size() > static_cast<std::size_t>(maxLength))) {
        return nullptr;
    }
    try {
        return NewString(source->text);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

CF_API CFIndex CFStringGetLength(CFStringRef text) {
    const __CFString* s = AsString(text);
    return s == nullptr ? 0 : static_cast<CFIndex>(s->text.size());
}

// Works on a separate buffer and swaps it in at the end, so the old text survives every failure.
CF_API void CFStringNormalize(CFMutableStringRef text, CFStringNormalizationForm form) {
    auto* s = const_cast<__CFString*>(AsString(text));
    if (s == nullptr || s->text.empty() || s->text.size() > static_cast<std::size_t>(INT32_MAX / 4)) {
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* normalizer = nullptr;
    switch (form) {
    case kCFStringNormalizationFormD:
        normalizer = unorm2_getNFDInstance(&status);
        break;
    case kCFStringNormalizationFormKD:
        normalizer = unorm2_getNFKDInstance(&status);
        break;
    case kCFStringNormalizationFormC:
        normalizer = unorm2_getNFCInstance(&status);
        break;
    case kCFStringNormalizationFormKC:
        normalizer = unorm2_getNFKCInstance(&status);
        break;
    }
    if (normalizer == nullptr || U_FAILURE(status)) {
        return;
    }
    const auto* src = reinterpret_cast<const UChar*>(s->text.data());
    const auto srcLength = static_cast<int32_t>(s->text.size());
    try {
        // Preflight for the exact size, then normalise.
        const int32_t needed = unorm2_normalize(normalizer, src, srcLength, nullptr, 0, &status);
        // Asking with no buffer normally reports an overflow along with the needed size, so only
        // other failures end the work here.
        if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
            return;
        }
        // ICU functions do nothing when entered with a failure status, so the expected overflow
        // must be cleared before the second call.
        status = U_ZERO_ERROR;
        std::u16string out(static_cast<std::size_t>(needed), u'\0');
        unorm2_normalize(normalizer, src, srcLength, reinterpret_cast<UChar*>(out.data()), needed, &status);
        if (U_FAILURE(status)) {
            return;
        }
        s->text.swap(out);
    } catch (const std::bad_alloc&) {
        // leaves the text as it was
    }
}

CF_API void CFStringAppendCString(CFMutableStringRef text, const char* more, CFStringEncoding encoding) {
    auto* s = const_cast<__CFString*>(AsString(text));
    if (s == nullptr || more == nullptr || encoding != kCFStringEncodingUTF8) {
        return;
    }
    std::u16string units;
    try {
        // The new text is converted in full before it is appended, so a failed conversion leaves
        // the string unchanged.
        if (FromUtf8(more, std::strlen(more), units)) {
            s->text += units;
        }
    } catch (const std::bad_alloc&) {
    }
}

CF_API bool CFStringGetCString(CFStringRef text, char* buffer, CFIndex bufferSize,
                               CFStringEncoding encoding) {
    if (buffer == nullptr || bufferSize <= 0) {
        return false;
    }
    // Emptying the buffer first means that each failure below leaves an empty text without further
    // work.
    buffer[0] = '\0';
    const __CFString* s = AsString(text);
    if (s == nullptr || encoding != kCFStringEncodingUTF8) {
        return false;
    }
    std::string utf8;
    try {
        if (!ToUtf8(s->text, utf8)) {
            return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The size counts UTF-8 bytes plus the terminator, not UTF-16 units, and a text that does not
    // fit is refused, not cut short.
    if (utf8.size() + 1 > static_cast<std::size_t>(bufferSize)) {
        return false;
    }
    std::memcpy(buffer, utf8.c_str(), utf8.size() + 1);
    return true;
}

CF_API CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef path, CFURLPathStyle style,
                                              bool isDirectory) {
    const __CFString* s = AsString(path);
    if (s == nullptr || style != kCFURLPOSIXPathStyle || s->text.empty()) {
        return nullptr;
    }
    std::string utf8;
    try {
        if (!ToUtf8(s->text, utf8)) {
            return nullptr;
        }
        return NewURL(std::move(utf8), isDirectory);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

CF_API CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle style) {
    if (url == nullptr || style != kCFURLPOSIXPathStyle) {
        return nullptr;
    }
    const auto* u = dynamic_cast<const __CFURL*>(Object(url));
    if (u == nullptr) {
        return nullptr;
    }
    // Builds a new string on each call, so the caller owns the result independently of the URL.
    return CFStringCreateWithCString(kCFAllocatorDefault, u->path.c_str(), kCFStringEncodingUTF8);
}

CF_API CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL) {
    if (bundleURL == nullptr || dynamic_cast<const __CFURL*>(Object(bundleURL)) == nullptr) {
        return nullptr;
    }
    auto* bundle = new (std::nothrow) __CFBundle();
    if (bundle == nullptr) {
        return nullptr;
    }
    // The bundle takes its own reference; the caller still has to release the one it passed in.
    bundle->url = static_cast<CFURLRef>(CFRetain(bundleURL));
    return bundle;
}

CF_API CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle) {
    if (bundle == nullptr) {
        return nullptr;
    }
    // Going through the base lets dynamic_cast reject an object of another kind passed as a
    // bundle.
    auto* b = dynamic_cast<__CFBundle*>(static_cast<__CFObject*>(bundle));
    if (b == nullptr || b->url == nullptr) {
        return nullptr;
    }
    return static_cast<CFURLRef>(CFRetain(b->url));
}

} // extern "C"

// Asks the loader which image covers the address, makes that image's path absolute and wraps its
// parent folder in a bundle. Stands outside the extern "C" block because two overloads cannot both
// have C linkage.
CF_API CFBundleRef KVCFXBundleCreateFromMachHeader(CFAllocatorRef allocator, const void* addressInsideImage) {
    if (addressInsideImage == nullptr) {
        return nullptr;
    }
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(addressInsideImage, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) {
        return nullptr;
    }
    try {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::path image;
        // The main program has no name of its own in the loader's list; ask the system for it.
        const bool mainProgram = map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0';
        if (!mainProgram && info.dli_fname != nullptr) {
            image = fs::path(info.dli_fname);
        }
        if (image.empty()) {
            image = fs::read_symlink("/proc/self/exe", ec);
            if (ec) {
                return nullptr;
            }
        }
        // A relative loader path is resolved against the current directory at the time of this
        // call.
        if (image.is_relative()) {
            image = fs::absolute(image, ec);
            if (ec) {
                return nullptr;
            }
        }
        // Removes "." and ".." by text alone, so "/opt/x/../b/P.so" gives the folder "/opt/b";
        // symbolic links are not followed.
        const fs::path folder = image.lexically_normal().parent_path();
        if (folder.empty()) {
            return nullptr;
        }
        auto* url = new (std::nothrow) __CFURL();
        if (url == nullptr) {
            return nullptr;
        }
        url->path = folder.string();
        url->isDirectory = true;
        CFBundleRef bundle = CFBundleCreate(allocator, url);
        // On success the bundle has raised the count to 2, and this drops it to 1, leaving the
        // bundle as sole owner. If no bundle was made, it frees the URL.
        CFRelease(url);
        return bundle;
    } catch (...) {
        return nullptr;
    }
}

CF_API CFBundleRef KVCFXBundleCreateFromMachHeader(const void* addressInsideImage) {
    return KVCFXBundleCreateFromMachHeader(kCFAllocatorDefault, addressInsideImage);
}
