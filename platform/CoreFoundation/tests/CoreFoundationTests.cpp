/*
 * Checks text conversion and normalisation, the ownership of URLs and bundles, and the lookup of
 * an image's folder from an address. The lookup is tried with a library copied into a temporary
 * folder, with the test program itself, and with addresses that belong to no image. Two helpers
 * turn strings into std::string so that results compare as UTF-8 bytes.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "CoreFoundation.hpp"

namespace fs = std::filesystem;

namespace {

// The marker text keeps a failed read apart from a string that is really empty.
std::string ToText(CFStringRef s) {
    char buffer[4096];
    return CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8) ? buffer : "<no text>";
}

// Normalisation changes its string in place, so the text is first copied into a mutable string;
// both objects are released here.
std::string Normalized(const char* utf8, CFStringNormalizationForm form) {
    CFStringRef s = CFStringCreateWithCString(kCFAllocatorDefault, utf8, kCFStringEncodingUTF8);
    CFMutableStringRef m = CFStringCreateMutableCopy(kCFAllocatorDefault, 0, s);
    CFStringNormalize(m, form);
    std::string out = ToText(m);
    CFRelease(m);
    CFRelease(s);
    return out;
}

TEST(CFString, NormalisationForms) {
    struct Case {
        const char* in;
        CFStringNormalizationForm form;
        const char* out;
    };
    // Accents are spelled as bytes so that the form is certain: CC 81 is the combining acute
    // U+0301, and C3 A9 is the composed U+00E9. The ligature changes under KC but not under C,
    // which separates the two forms.
    const Case cases[] = {
        {"Cafe\xCC\x81", kCFStringNormalizationFormC, "Caf\xC3\xA9"},
        {"Caf\xC3\xA9", kCFStringNormalizationFormD, "Cafe\xCC\x81"},
        {"Caf\xC3\xA9", kCFStringNormalizationFormC, "Caf\xC3\xA9"},
        {"\xEF\xAC\x81", kCFStringNormalizationFormKC, "fi"}, // the "fi" ligature
        {"\xEF\xAC\x81", kCFStringNormalizationFormC, "\xEF\xAC\x81"},
        {"A\xCC\x8A\xCC\x81", kCFStringNormalizationFormC, "\xC7\xBA"}, // two marks compose in order
        {"", kCFStringNormalizationFormC, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Normalized(c.in, c.form), c.out) << c.in;
    }
}

TEST(CFString, GetCStringNeedsRoomForTheTerminator) {
    // The literal is split because a hex escape takes in every hex digit that follows, and the
    // "de" of "der" would join \xA4.
    CFStringRef s = CFStringCreateWithCString(kCFAllocatorDefault,
                                              "R\xC3\xA4"
                                              "der",
                                              kCFStringEncodingUTF8);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(CFStringGetLength(s), 5);
    struct Case {
        CFIndex size;
        bool ok;
    };
    // The 5 units take 6 bytes in UTF-8, so 7 is the smallest size that works. At size 0 nothing
    // may be written, hence no look at the buffer in that case.
    for (const Case c : {Case{7, true}, Case{6, false}, Case{1, false}, Case{0, false}}) {
        char buffer[8] = "garbage";
        EXPECT_EQ(CFStringGetCString(s, buffer, c.size, kCFStringEncodingUTF8), c.ok) << c.size;
        if (c.ok) {
            EXPECT_STREQ(buffer, "R\xC3\xA4"
                                 "der");
        } else if (c.size > 0) {
            EXPECT_STREQ(buffer, "");
        }
    }
    // Large enough for the text, so the failures below come from the encoding and the null string,
    // not from lack of room.
    char buffer[16];
    EXPECT_FALSE(CFStringGetCString(s, buffer, sizeof buffer, 0x0600)); // not UTF-8
    EXPECT_FALSE(CFStringGetCString(nullptr, buffer, sizeof buffer, kCFStringEncodingUTF8));
    EXPECT_EQ(CFStringCreateMutableCopy(kCFAllocatorDefault, 4, s), nullptr); // longer than the limit
    CFRelease(s);
    CFRelease(nullptr);
}

TEST(CFBundle, CreateAndCopyFollowOwnership) {
    CFStringRef path =
        CFStringCreateWithCString(kCFAllocatorDefault, "/tmp/x.bundle/", kCFStringEncodingUTF8);
    CFURLRef url = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path, kCFURLPOSIXPathStyle, true);
    CFBundleRef bundle = CFBundleCreate(kCFAllocatorDefault, url);
    EXPECT_EQ(CFGetRetainCount(url), 2); // ours and the bundle's
    CFRelease(url);
    CFURLRef copied = CFBundleCopyBundleURL(bundle);
    CFRelease(bundle); // the copy keeps the URL alive
    // The count went from 2 to 1 when our reference was released, to 2 with the copy, and back to
    // 1 when the bundle ended.
    EXPECT_EQ(CFGetRetainCount(copied), 1);
    CFStringRef back = CFURLCopyFileSystemPath(copied, kCFURLPOSIXPathStyle);
    EXPECT_EQ(ToText(back), "/tmp/x.bundle");
    // The text read back lacks the trailing slash of the original path, so the two strings differ.
    EXPECT_FALSE(CFEqual(back, path));
    CFRelease(back);
    CFRelease(copied);
    CFRelease(path);
    EXPECT_EQ(CFBundleCopyBundleURL(nullptr), nullptr);
}

// A bundle is the folder holding the loaded image. A folder name written with a decomposed accent
// reads back decomposed from the loader and composed after normalisation.
TEST(CFBundle, BundleOfALoadedImageIsItsFolder) {
    // Must be a writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/kvcf-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path root(pattern);
    const fs::path folder = root / "Cafe\xCC\x81 R\xC3\xA4"
                                   "der.bundle";
    fs::create_directories(folder);
    fs::copy_file(CF_PROBE_PATH, folder / "Probe.so");

    void* image = dlopen((folder / "Probe.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(image, nullptr) << dlerror();
    void* anchor = dlsym(image, "CFProbeAnchor");
    ASSERT_NE(anchor, nullptr);

    // Any address inside the image will do; the probe's function supplies one.
    CFBundleRef bundle = KVCFXBundleCreateFromMachHeader(kCFAllocatorDefault, anchor);
    ASSERT_NE(bundle, nullptr);
    CFURLRef url = CFBundleCopyBundleURL(bundle);
    CFStringRef path = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
    EXPECT_EQ(ToText(path), folder.string());
    // Normalising a copy leaves the decomposed path as the loader gave it.
    CFMutableStringRef composed = CFStringCreateMutableCopy(kCFAllocatorDefault, 0, path);
    CFStringNormalize(composed, kCFStringNormalizationFormC);
    EXPECT_EQ(ToText(composed), (root / "Caf\xC3\xA9 R\xC3\xA4"
                                        "der.bundle")
                                    .string());
    for (CFTypeRef o : {CFTypeRef(composed), CFTypeRef(path), CFTypeRef(url), CFTypeRef(bundle)}) {
        CFRelease(o);
    }
    // Unloaded only after the lookup, since the anchor address is invalid from here on.
    dlclose(image);
    fs::remove_all(root);
}

TEST(CFBundle, MainProgramAndAddressesOutsideImages) {
    // ToText is compiled into the test program, so its address leads to the branch that reads
    // /proc/self/exe.
    CFBundleRef self = KVCFXBundleCreateFromMachHeader(reinterpret_cast<const void*>(&ToText));
    ASSERT_NE(self, nullptr);
    CFURLRef url = CFBundleCopyBundleURL(self);
    CFStringRef path = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
    EXPECT_EQ(ToText(path), fs::read_symlink("/proc/self/exe").parent_path().string());
    CFRelease(path);
    CFRelease(url);
    CFRelease(self);

    // A stack address is valid memory but lies in no loaded image, so the loader lookup itself has
    // to fail.
    int onStack = 0;
    EXPECT_EQ(KVCFXBundleCreateFromMachHeader(&onStack), nullptr);
    EXPECT_EQ(KVCFXBundleCreateFromMachHeader(nullptr), nullptr);
}

} // namespace
