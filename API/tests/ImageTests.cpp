// Start-up and teardown of a bundle image: the bundle's path and resource module from where the bundle
// lies, deferred start-up, and the teardown report (in a process of its own).

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "HostTable.hpp"
#include "Portway.hpp"
#include "YR.hpp"

using namespace HostTable;

namespace {

// Every version other than 27 selects the version 29 bundle, so a third version needs a branch of
// its own here.
std::string BundleFile(int version) {
    return version == 27 ? QX_TEST_BUNDLE27 : QX_TEST_BUNDLE29;
}

// Runs the image driver on a bundle file with the given steps; answers what it printed.
std::string RunDriver(const std::filesystem::path& bundleFile, const std::string& steps) {
    // The quotes keep a bundle path with spaces in one argument, while steps stays unquoted so
    // that the shell splits "hook init" into two words. 2>&1 sends the driver's stderr, where the
    // hook writes, into the same pipe.
    const std::string command =
        std::string("'") + QX_IMAGE_DRIVER + "' '" + bundleFile.string() + "' " + steps + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return {};
    }
    std::string output;
    char buffer[512];
    std::size_t n;
    // Reads until end of file, which comes after the driver has exited, so text printed during its
    // image teardown is included.
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        output.append(buffer, n);
    }
    // A non-zero status means that the driver could not load or use the bundle, or died. The
    // failure is recorded, but the output is still returned for the caller's comparison.
    EXPECT_EQ(pclose(pipe), 0) << output;
    return output;
}

// The bundle path that the bridge finds for the loaded image.
std::string BundlePathOf(const QXTestAddOn& api) {
    CFBundleRef bundle = KVCFXBundleCreateFromMachHeader(kCFAllocatorDefault, api.addressInsideImage);
    const DllMainImp_InitContext context{bundle};
    const DllMainImp_ResModuleSpec spec = api.GetResModuleSpec(&context);
    CFRelease(bundle);
    // A null path becomes "(null)" to keep it distinct from the empty path, which is a result that
    // tests expect.
    return spec.modulePath != nullptr ? spec.modulePath : "(null)";
}

std::string NameFromModule(std::int64_t module) {
    char name[1024] = {};
    YRGetIndString_ParamAdapter(__FILE__, __LINE__, name, 32000, 1, module, 0);
    return name;
}

// The parameter is the bridge version, so each test below runs once as v27 and once as v29.
class Image : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(Bridge, Image, ::testing::Values(27, 29),
                         [](const auto& info) { return "v" + std::to_string(info.param); });

TEST_P(Image, OpensTheResourceModuleOfTheBundleFolderAndKnowsItsLocation) {
    Bundle bundle(BundleFile(GetParam()));
    const std::int64_t module = bundle.api->GetOwnResModule();
    EXPECT_NE(module, -1);
    EXPECT_EQ(NameFromModule(module), "Test add-on");
    // Bundle loads a copy from a folder of its own, so the expected path is that of the copy and
    // not of the source file.
    EXPECT_EQ(BundlePathOf(*bundle.api), bundle.folder.string());
    VF::Location location;
    EXPECT_EQ(bundle.api->GetOwnLocation(&location), 0);
    EXPECT_EQ(location.ToDisplayText(), KV::UniString(bundle.folder.c_str()));
}

TEST_P(Image, AddOnModuleStateIsInitialisedBeforeTheImageStartUp) {
    Bundle bundle(BundleFile(GetParam()));
    // The add-on noted -1 during its own start, yet the module is open once loading is done.
    // Together the two checks show which of them ran first.
    EXPECT_EQ(bundle.api->state->moduleAtOwnStart, -1);
    EXPECT_NE(bundle.api->GetOwnResModule(), -1);
}

TEST_P(Image, DeferredStartUpDoesNothingUntilTheHostCoreRunsIt) {
    // The flag must be set before Bundle is constructed, because dlopen in its constructor
    // triggers the image start-up. It is cleared straight afterwards so that later loads in this
    // process start normally.
    KVRoot_SetDeferImageInit(true);
    Bundle bundle(BundleFile(GetParam()));
    KVRoot_SetDeferImageInit(false);
    EXPECT_EQ(bundle.api->GetOwnResModule(), -1);

    EXPECT_GE(KVRoot_RunDeferredImageInits(), 1);
    const std::int64_t module = bundle.api->GetOwnResModule();
    EXPECT_NE(module, -1);
    EXPECT_EQ(NameFromModule(module), "Test add-on");
}

// A folder name with a decomposed accent (e followed by U+0301) gives the composed form (U+00E9).
TEST_P(Image, BundlePathIsComposed) {
    // Declared before the bundle and so destroyed after it: the image is unloaded before its
    // folder is removed.
    TempFolder temp;
    Bundle bundle(BundleFile(GetParam()), temp.path / "Cafe\xCC\x81 add-on.bundle");
    EXPECT_EQ(BundlePathOf(*bundle.api), (temp.path / "Caf\xC3\xA9 add-on.bundle").string());
}

// The bundle path must fit the 1,024-byte buffer with its terminating NUL.
TEST_P(Image, BundlePathOf1024BytesOrMoreIsEmptyAndOpensNoModule) {
    for (std::size_t length : {std::size_t{1023}, std::size_t{1024}, std::size_t{1500}}) {
        TempFolder temp;
        std::string folder = temp.path.string();
        // Builds the path from 100-byte pieces so that no single name exceeds the usual 255-byte
        // limit. From a 17-byte temporary path and length 1023, nine pieces give 917 bytes, and
        // the last name gets 1023 - 917 - 1 = 105 letters.
        while (length - folder.size() > 200) {
            folder += "/" + std::string(99, 'd');
        }
        folder += "/" + std::string(length - folder.size() - 1, 'b');
        ASSERT_EQ(folder.size(), length);
        Bundle bundle(BundleFile(GetParam()), folder);
        if (length < 1024) {
            EXPECT_EQ(BundlePathOf(*bundle.api), folder);
            EXPECT_NE(bundle.api->GetOwnResModule(), -1);
        } else {
            EXPECT_EQ(BundlePathOf(*bundle.api), "") << length;
            EXPECT_EQ(bundle.api->GetOwnResModule(), -1) << length;
            // No location either; the output is cleared, and asking again answers the same.
            for (int ask = 0; ask < 2; ++ask) {
                // Starts out as a real path, so an invalid location afterwards can only come from
                // the call.
                VF::Location location("/tmp");
                EXPECT_EQ(bundle.api->GetOwnLocation(&location), APIErrNoOwnLocation);
                EXPECT_FALSE(location.IsValid());
            }
        }
    }
}

TEST_P(Image, ResourceModuleFunctionsAnswerMinusOneWithoutAPath) {
    Bundle bundle(BundleFile(GetParam()));
    const DllMainImp_ResModuleSpec nullPath{nullptr};
    EXPECT_EQ(bundle.api->OpenResModuleFromSpec(nullptr), -1);
    EXPECT_EQ(bundle.api->OpenResModuleFromSpec(&nullPath), -1);
    const DllMainImp_InitContext noBundle{nullptr};
    EXPECT_EQ(bundle.api->OpenResModule(&noBundle), -1);
    // Without a bundle the path is empty, not null; EXPECT_STREQ would fail on a null pointer.
    EXPECT_STREQ(bundle.api->GetResModuleSpec(&noBundle).modulePath, "");
}

// Unloading the image closes its resource module.
TEST_P(Image, TeardownClosesTheResourceModule) {
    // Held by pointer so that reset() can unload the image in the middle of the test; the file
    // path is copied out before that.
    auto bundle = std::make_unique<Bundle>(BundleFile(GetParam()));
    const std::int64_t module = bundle->api->GetOwnResModule();
    ASSERT_EQ(NameFromModule(module), "Test add-on");
    const std::string file = bundle->file.string();
    bundle.reset();
    // RTLD_NOLOAD only answers a handle if the image is still resident. That handle counts as a
    // new reference, hence the dlclose, and with the image still loaded its teardown cannot be
    // checked.
    if (void* still = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(still);
        GTEST_SKIP() << "the loader kept the image";
    }
    YRSetDiagnosticSink([](const char*) {});
    EXPECT_EQ(NameFromModule(module), "");
    YRSetDiagnosticSink(nullptr);
}

// ---- Teardown, each in a process of its own -------------------------------------------------------

struct TeardownCase {
    const char* name;
    int version;
    // Separated by spaces. The driver tests for each word in a fixed order, so "init hook" would
    // still install the hook first.
    const char* steps;
    const char* expected; // %s: the bundle folder
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const TeardownCase& c, std::ostream* os) {
    *os << c.name;
}

class Teardown : public ::testing::TestWithParam<TeardownCase> {};

TEST_P(Teardown, ReportsOnlyAnAbnormalTermination) {
    const TeardownCase& c = GetParam();
    TempFolder temp;
    const std::filesystem::path folder = temp.path / "Add-on.bundle";
    // Only copies the folder, without a Bundle object, so the image is loaded in the driver's
    // process alone.
    const std::filesystem::path file = CopyBundleFolder(BundleFile(c.version), folder);
    std::string expected = c.expected;
    const std::size_t at = expected.find("%s");
    if (at != std::string::npos) {
        expected.replace(at, 2, folder.string());
    }
    EXPECT_EQ(RunDriver(file, c.steps), expected);
}

// What makes a termination abnormal is init without a later free. A hook alone stays silent, and
// with both steps the report comes before the hook's own line.
INSTANTIATE_TEST_SUITE_P(
    Bridge, Teardown,
    ::testing::Values(
        TeardownCase{"AfterFreeDataSilent", 27, "init free", ""},
        TeardownCase{"AfterFreeDataSilentV29", 29, "init free", ""},
        TeardownCase{"NeverInitializedSilent", 27, "hook", ""},
        TeardownCase{"Abnormal", 27, "init", "Abnormal add-on termination (\"%s\")\n"},
        TeardownCase{"AbnormalV29", 29, "init", "Abnormal add-on termination (\"%s\")\n"},
        TeardownCase{"AbnormalWithHook", 27, "hook init",
                     "Abnormal add-on termination (\"%s\"), calling custom DllTermHookProc\nhook called\n"},
        TeardownCase{"AbnormalWithHookV29", 29, "hook init",
                     "Abnormal add-on termination (\"%s\"), calling custom DllTermHookProc\nhook called\n"},
        // Deferred and never completed: version 27 registered no teardown; version 29 registers it on
        // every load, and the path is not known.
        TeardownCase{"DeferredRegistersNothing", 27, "defer module init", "module=-1\n"},
        TeardownCase{"DeferredStillTornDownV29", 29, "defer module init",
                     "module=-1\nAbnormal add-on termination (\"\")\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageTeardown, ReportNamesTheComposedPath) {
    TempFolder temp;
    const std::filesystem::path file = CopyBundleFolder(BundleFile(27), temp.path / "Cafe\xCC\x81.bundle");
    EXPECT_EQ(RunDriver(file, "init"),
              "Abnormal add-on termination (\"" + (temp.path / "Caf\xC3\xA9.bundle").string() + "\")\n");
}

} // namespace
