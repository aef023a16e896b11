// CoreFoundation: counted objects for strings, URLs and bundles, as far as the host and the bundles use
// them to find a bundle's own location.
//
// Ownership: a function whose name contains "Create" or "Copy" answers a new reference that the caller
// releases with CFRelease; every other function answers an object the caller does not own. CFRelease
// and CFRetain accept null and then do nothing.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define CF_API __declspec(dllexport)
#else
#define CF_API __attribute__((visibility("default")))
#endif

struct __CFAllocator;
struct __CFObject;
struct __CFString;
struct __CFURL;
struct __CFBundle;

using CFTypeRef = const void*;
using CFAllocatorRef = const __CFAllocator*;
using CFStringRef = const __CFString*;
using CFMutableStringRef = __CFString*;
using CFURLRef = const __CFURL*;
using CFBundleRef = __CFBundle*;
using CFIndex = long;
using CFStringEncoding = std::uint32_t;

// The only allocator: the process's ordinary heap.
inline constexpr CFAllocatorRef kCFAllocatorDefault = nullptr;

inline constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;

enum CFURLPathStyle : CFIndex {
    kCFURLPOSIXPathStyle = 0,
};

enum CFStringNormalizationForm : CFIndex {
    kCFStringNormalizationFormD = 0,
    kCFStringNormalizationFormKD = 1,
    kCFStringNormalizationFormC = 2,
    kCFStringNormalizationFormKC = 3,
};

extern "C" {

// Reference counting. CFRetain answers its argument.
CF_API CFTypeRef CFRetain(CFTypeRef object);
CF_API void CFRelease(CFTypeRef object);
CF_API CFIndex CFGetRetainCount(CFTypeRef object);
// True when both are strings with the same UTF-16 text, URLs with the same path, or the same object.
CF_API bool CFEqual(CFTypeRef a, CFTypeRef b);

// Strings hold UTF-16 text. Text in an encoding other than UTF-8 is not supported (null / false).
// Malformed UTF-8 becomes U+FFFD.
CF_API CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* text,
                                             CFStringEncoding encoding);
// A mutable copy; maxLength 0 means no limit, otherwise the copy must not be longer (else null).
CF_API CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef allocator, CFIndex maxLength,
                                                    CFStringRef text);
// Length in UTF-16 code units; 0 for null.
CF_API CFIndex CFStringGetLength(CFStringRef text);
// Rewrites the text in the given Unicode normalisation form.
CF_API void CFStringNormalize(CFMutableStringRef text, CFStringNormalizationForm form);
CF_API void CFStringAppendCString(CFMutableStringRef text, const char* more, CFStringEncoding encoding);
// Writes the NUL-terminated text into buffer (bufferSize bytes including the NUL). Answers false and
// leaves an empty text in the buffer (when it has room for one) when the text does not fit, the
// encoding is not UTF-8 or an argument is missing.
CF_API bool CFStringGetCString(CFStringRef text, char* buffer, CFIndex bufferSize, CFStringEncoding encoding);

// URLs of files and folders, kept as POSIX paths.
CF_API CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef allocator, CFStringRef path,
                                              CFURLPathStyle style, bool isDirectory);
// The URL's path without a trailing "/" (except for the root itself).
CF_API CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle style);

// Bundles: a folder holding an image and its resources.
CF_API CFBundleRef CFBundleCreate(CFAllocatorRef allocator, CFURLRef bundleURL);
CF_API CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);
}

// The bundle of the loaded image (shared object or executable) that contains the given address: the
// folder that holds the image file. Null when the address lies in no loaded image.
CF_API CFBundleRef KVCFXBundleCreateFromMachHeader(CFAllocatorRef allocator, const void* addressInsideImage);
CF_API CFBundleRef KVCFXBundleCreateFromMachHeader(const void* addressInsideImage);
