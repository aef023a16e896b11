/*
 * Tests the YR library through its public functions, on resource files written to temporary
 * folders or on text in memory. The fixture opens one folder of files and captures diagnostics in
 * a global vector; tests that need other input write their own files. The last tests start
 * separate programs, the yrcheck tool and an exit probe, and judge them by exit status or output.
 * The diagnostic sink is global too, so a test that sets it puts it back to null, and the vector
 * has to be cleared before messages are counted.
 */
#include "YR.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Global because the sink is a plain function pointer and can carry no state of its own.
std::vector<std::string> gDiagnostics;
void CollectDiagnostic(const char* line) {
    gDiagnostics.emplace_back(line);
}

// Process id and counter make the folder name unique among running test processes and among the
// objects in one process.
class TempDir {
public:
    TempDir() {
        path = fs::temp_directory_path() /
               ("yrtest-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        // Clears what an earlier process with the same id may have left behind, which would
        // otherwise be loaded together with the new files.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string Write(const std::string& name, const std::string& text) const {
        // The temporary stream closes at the end of this statement, so the file is complete when
        // its path is returned. Binary mode keeps line ends as given.
        std::ofstream(path / name, std::ios::binary) << text;
        return (path / name).string();
    }
    fs::path path;
    static inline int counter = 0;
};

// Index 3 is missing in the string list, and item 2 in the menu, which the tests of gaps need. Id
// 32000 is used by both list types, which do not clash. Being a raw literal, it passes \" and \n
// to the parser as written.
const char* kStrings = R"(# add-on strings
strings 32000
  1 "Sentrel"
  2 "R\u00e4der \"quoted\"\nsecond line"
  4 "Räder 日本 😀"
end
fixstrings 32000
  1 "fixed one"
end
menu 32510 "Sentrel"
  1 "Validate..."
  3 "Third"
end
icon 5 "Own Icon"
)";

const char* kDialogs = R"(dialog 32600 "Setup" 520 420 grow=3
  1 LeftText 12 12 120 20 "Mapping file:"
  2 TextEdit 12 36 400 22
  3 Button 420 36 88 22 "Browse..." disabled
  4 MultiSelListBox 8 40 403 340 header=20 hidden
  5 Button 1 1 20 20 icon=24006
end
palette 32601 "Results" 440 420
  1 Splitter 0 0 4 100
end
)";

class YRModule : public ::testing::Test {
protected:
    void SetUp() override {
        gDiagnostics.clear();
        YRSetDiagnosticSink(CollectDiagnostic);
        dir.Write("Strings.rsrc",
                  std::string(kStrings).replace(std::string(kStrings).find("\\u00e4"), 6, "ä"));
        dir.Write("Dialogs.rsrc", kDialogs);
        // Its first word is no resource kind, so opening the folder would fail if this file were
        // read.
        dir.Write("ignored.txt", "not a resource file at all");
        module = YROpenResourceFile(dir.path.c_str());
        ASSERT_NE(module, InvalidResModule) << YRGetLastError();
    }
    void TearDown() override {
        YRCloseResourceFile(module);
        YRSetDiagnosticSink(nullptr);
    }
    TempDir dir;
    GSResModule module = InvalidResModule;
};

TEST_F(YRModule, ReadsStringsOfEveryFileInTheFolder) {
    char buf[YRMaxStringBytes];
    EXPECT_TRUE(YRGetIndString_ParamAdapter(__FILE__, __LINE__, buf, 32000, 1, module, RST_Localised));
    EXPECT_STREQ(buf, "Sentrel");
    EXPECT_TRUE(YRGetIndString_ParamAdapter(__FILE__, __LINE__, buf, 32000, 2, module, RST_Localised));
    EXPECT_STREQ(buf, "Räder \"quoted\"\nsecond line");
    EXPECT_TRUE(YRGetIndString_ParamAdapter(__FILE__, __LINE__, buf, 32000, 1, module, RST_Fixed));
    EXPECT_STREQ(buf, "fixed one");

    char16_t ubuf[YRMaxStringUnits];
    EXPECT_TRUE(YRGetIndString_ParamAdapter(__FILE__, __LINE__, ubuf, 32000, 4, module, RST_Localised));
    EXPECT_EQ(std::u16string(ubuf), u"Räder 日本 😀");
    unsigned short sbuf[YRMaxStringUnits];
    EXPECT_TRUE(YRGetIndString_ParamAdapter(__FILE__, __LINE__, sbuf, 32000, 1, module, RST_Localised));
    EXPECT_EQ(sbuf[0], u'S');
    std::u16string obj = u"old";
    EXPECT_TRUE(YRGetIndString_ParamAdapter(__FILE__, __LINE__, obj, 32000, 4, module, RST_Localised));
    EXPECT_EQ(obj, u"Räder 日本 😀");
    EXPECT_TRUE(gDiagnostics.empty());

    const YR::DialogLayout* d = YR::FindDialog(module, 32600);
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->palette);
    EXPECT_EQ(d->grow, 3);
    ASSERT_EQ(d->items.size(), 5u);
    EXPECT_EQ(d->items[2].text, "Browse...");
    EXPECT_TRUE(d->items[2].disabled);
    EXPECT_EQ(d->items[3].kind, YR::ControlKind::MultiSelListBox);
    EXPECT_EQ(d->items[3].header, 20);
    EXPECT_TRUE(d->items[3].hidden);
    EXPECT_EQ(d->items[4].icon, 24006);
    ASSERT_NE(YR::FindDialog(module, 32601), nullptr);
    EXPECT_TRUE(YR::FindDialog(module, 32601)->palette);

    const YR::MenuLayout* m = YR::FindMenu(module, 32510);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->title, "Sentrel");
    // Two items were given, but the highest index is 3, so the list has 3 entries and the second
    // is empty.
    ASSERT_EQ(m->items.size(), 3u);
    EXPECT_EQ(m->items[0], "Validate...");
    EXPECT_EQ(m->items[1], "");
    EXPECT_STREQ(YR::GetIconName(module, 5), "Own Icon");
}

// Every failed read leaves the empty string, answers false and names the caller's file and line.
TEST_F(YRModule, FailedReadsGiveEmptyTextAndAFailureAnswer) {
    // A mod of -2 stands for the module of the fixture, whose handle is not known when the table
    // is written; diagnostic is a part of the expected message.
    struct Case {
        const char* what;
        int id, index;
        GSResModule mod;
        int type;
        const char* diagnostic;
    };
    const Case cases[] = {
        {"module -1", 32000, 1, InvalidResModule, 0, "not open"},
        {"closed or unknown module", 32000, 1, 987654, 0, "not open"},
        {"missing list", 31999, 1, -2, 0, "not found"},
        {"missing index", 32000, 3, -2, 0, "has no index 3"},
        {"index 0", 32000, 0, -2, 0, "has no index 0"},
        {"fixed list has no such index", 32000, 2, -2, 1, "has no index 2"},
        {"bad string type", 32000, 1, -2, 7, "neither 0 nor 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GSResModule mod = c.mod == -2 ? module : c.mod;
        gDiagnostics.clear();
        char buf[16] = "junk";
        EXPECT_FALSE(YRGetIndString_ParamAdapter("Caller.cpp", 42, buf, c.id, c.index, mod, c.type));
        EXPECT_STREQ(buf, "");
        char16_t ubuf[16] = u"junk";
        EXPECT_FALSE(YRGetIndString_ParamAdapter("Caller.cpp", 43, ubuf, c.id, c.index, mod, c.type));
        EXPECT_EQ(ubuf[0], u'\0');
        std::u16string obj = u"junk";
        EXPECT_FALSE(YRGetIndString_ParamAdapter("Caller.cpp", 44, obj, c.id, c.index, mod, c.type));
        EXPECT_TRUE(obj.empty());
        ASSERT_EQ(gDiagnostics.size(), 3u);
        EXPECT_EQ(gDiagnostics[0].rfind("Caller.cpp:42: ", 0), 0u) << gDiagnostics[0];
        EXPECT_NE(gDiagnostics[0].find(c.diagnostic), std::string::npos) << gDiagnostics[0];
    }
    EXPECT_EQ(YR::FindDialog(InvalidResModule, 32600), nullptr);
    EXPECT_EQ(YR::FindDialog(module, 32602), nullptr);
    EXPECT_EQ(YR::FindMenu(module, 32600), nullptr);
}

// After the first close the handle is unknown, so reads fail and a second close answers false. The
// application module refuses to be closed at all.
TEST_F(YRModule, CloseMakesTheHandleUnusable) {
    EXPECT_TRUE(YRCloseResourceFile(module));
    EXPECT_FALSE(YRCloseResourceFile(module));
    EXPECT_EQ(YR::FindDialog(module, 32600), nullptr);
    char buf[8];
    EXPECT_FALSE(YRGetIndString_ParamAdapter(__FILE__, __LINE__, buf, 32000, 1, module, 0));
    EXPECT_FALSE(YRCloseResourceFile(InvalidResModule));
    EXPECT_FALSE(YRCloseResourceFile(YRGetApplicationResModule()));
    module = InvalidResModule;
}

TEST(YRApplication, ApplicationModuleNamesTheHostIcons) {
    GSResModule app = YRGetApplicationResModule();
    EXPECT_NE(app, InvalidResModule);
    // These numbers repeat the table in ApplicationResources; an icon removed there has to go here
    // too.
    for (int n : {601, 994, 9906, 9947, 9948, 9951, 10006, 10819, 12033, 12587, 12779, 24006})
        EXPECT_NE(YR::GetIconName(app, n), nullptr) << n;
    EXPECT_EQ(YR::GetIconName(app, 1), nullptr);
    EXPECT_EQ(YR::GetIconName(InvalidResModule, 24006), nullptr);
}

// Fills one text with nothing but 2-byte letters and another with nothing but surrogate pairs, so
// an even length shows that none was split.
TEST(YRBuffers, LongTextsAreCutAtACharacterBoundary) {
    TempDir dir;
    std::string longText;
    while (longText.size() < YRMaxStringBytes + 10)
        longText += "ä"; // two bytes each; the cut must not split one
    std::string emoji;
    for (int i = 0; i < YRMaxStringUnits; ++i)
        emoji += "😀"; // a surrogate pair each
    std::string file = dir.Write("a.rsrc", "strings 1\n 1 \"" + longText + "\"\n 2 \"" + emoji + "\"\nend");
    GSResModule m = YROpenResourceFile(file.c_str());
    ASSERT_NE(m, InvalidResModule) << YRGetLastError();
    std::vector<char> buf(YRMaxStringBytes + 64, 'x');
    EXPECT_TRUE(YRGetIndString_ParamAdapter(__FILE__, __LINE__, buf.data(), 1, 1, m, 0));
    std::string got(buf.data());
    EXPECT_LT(got.size(), static_cast<std::size_t>(YRMaxStringBytes));
    EXPECT_EQ(got.size() % 2, 0u);
    EXPECT_EQ(longText.rfind(got, 0), 0u);
    std::vector<char16_t> ubuf(YRMaxStringUnits + 64, u'x');
    EXPECT_TRUE(YRGetIndString_ParamAdapter(__FILE__, __LINE__, ubuf.data(), 1, 2, m, 0));
    std::u16string ugot(ubuf.data());
    EXPECT_LT(ugot.size(), static_cast<std::size_t>(YRMaxStringUnits));
    EXPECT_EQ(ugot.size() % 2, 0u);
    std::u16string whole;
    EXPECT_TRUE(YRGetIndString_ParamAdapter(__FILE__, __LINE__, whole, 1, 2, m, 0));
    // The std::u16string overload does not cut: two units for each of the YRMaxStringUnits emoji.
    EXPECT_EQ(whole.size(), static_cast<std::size_t>(2 * YRMaxStringUnits));
    YRCloseResourceFile(m);
}

struct BadCase {
    const char* text;
    int line;
    const char* reason;
};

TEST(YRParser, MalformedTextIsRefusedWithLineAndReason) {
    // An open block is expected at the line that opened it, and a duplicate at the second
    // definition. 40000 is a number out of range, while the long row of nines overflows long long
    // and counts as no number. C3 28 is ill-formed UTF-8: after C3 a continuation byte has to
    // come.
    const BadCase cases[] = {
        {"strings 1\n 1 \"a\"\n", 1, "has no 'end'"},
        {"strings 0\nend", 1, "out of range"},
        {"strings 40000\nend", 1, "out of range"},
        {"strings x\nend", 1, "must be a number"},
        {"strings 99999999999999999999999\nend", 1, "must be a number"},
        {"strings 1\n 1 \"a\"\n 1 \"b\"\nend", 3, "given twice"},
        {"strings 1\n 1 a\nend", 2, "quoted text"},
        {"strings 1\n 1 \"a\nend", 2, "closing quote"},
        {"strings 1\n 1 \"a\\q\"\nend", 2, "unknown escape"},
        {"strings 1\n 1 \"a\"b\nend", 2, "missing space"},
        {"strings 1\nend\nstrings 1\nend", 3, "defined twice"},
        {"\n\nwidget 3\n", 3, "unknown resource kind"},
        {"end\n", 1, "without an open block"},
        {"strings 1\nend extra\n", 2, "nothing may follow"},
        {"menu 5\nend", 1, "expected: menu"},
        {"menu 5 \"m\"\n 1 \"\"\nend", 2, "empty"},
        {"dialog 1 \"d\" 10 10\n 2 Button 0 0 1 1\nend", 2, "out of order"},
        {"dialog 1 \"d\" 10 10\n 1 Knob 0 0 1 1\nend", 2, "unknown control kind"},
        {"dialog 1 \"d\" 10 10\n 1 Button 0 0 -1 1\nend", 2, "out of range"},
        {"dialog 1 \"d\" 10 10\n 1 Button 0 0 1\nend", 2, "expected: <item>"},
        {"dialog 1 \"d\" 10 10\n 1 Button 0 0 1 1 \"a\" \"b\"\nend", 2, "only one text"},
        {"dialog 1 \"d\" 10 10\n 1 Button 0 0 1 1 colour=red\nend", 2, "unknown option"},
        {"dialog 1 \"d\" 10 10\n 1 LeftText 0 0 1 1 icon=3\nend", 2, "only for Button"},
        {"dialog 1 \"d\" 10 10\n 1 PopUp 0 0 1 1 header=3\nend", 2, "only for list boxes"},
        {"dialog 1 \"d\" 10 10 grow=4\nend", 1, "out of range"},
        {"dialog 1 \"d\" 10 10 size=4\nend", 1, "grow="},
        {"dialog 1 \"d\" 10 10\nend\npalette 1 \"p\" 1 1\nend", 3, "defined twice"},
        {"icon 3 \"a\"\nicon 3 \"b\"\n", 2, "defined twice"},
        {"strings 1\n 1 \"\xC3\x28\"\nend", 2, "not UTF-8"},
        {"strings 1\n 1 \"a\x01\"\nend", 2, "control character"},
        {"strings 1\n\n 1 \"a\0\"\nend", 3, "NUL byte"},
    };
    for (const BadCase& c : cases) {
        std::string text(c.text);
        // The text built above from a char pointer ends at the NUL. This case is made again with
        // its length: 10 bytes for the first line, 1 for the empty one, 8 for the entry and 3 for
        // end, 22 in all.
        if (std::string(c.reason) == "NUL byte")
            text = std::string("strings 1\n\n 1 \"a\0\"\nend", 22);
        SCOPED_TRACE(text);
        std::string error;
        EXPECT_FALSE(YR::CheckText(text, "t.rsrc", error));
        std::string prefix = "t.rsrc:" + std::to_string(c.line) + ": ";
        EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// The carriage returns count as blanks, the first # sits right behind the byte order mark, and the
// # inside quotes belongs to the text. An empty text is valid and defines nothing.
TEST(YRParser, AcceptsCommentsBlankLinesCrLfAndByteOrderMark) {
    std::string error;
    EXPECT_TRUE(YR::CheckText(
        "\xEF\xBB\xBF# c\r\n\r\nstrings 1 # list\r\n  1 \"a # not a comment\"\r\nend\r\n", "t.rsrc", error))
        << error;
    EXPECT_TRUE(YR::CheckText("", "t.rsrc", error)) << error;
}

TEST(YROpen, BadPathsAndDuplicatesAcrossFilesAreRefused) {
    gDiagnostics.clear();
    YRSetDiagnosticSink(CollectDiagnostic);
    TempDir empty;
    TempDir dup;
    std::string a = dup.Write("A.rsrc", "strings 7\n 1 \"a\"\nend\n");
    std::string b = dup.Write("B.rsrc", "# second\nstrings 7\n 1 \"b\"\nend\n");
    struct Case {
        const char* path;
        const char* reason;
    };
    // Named strings, because the table below keeps pointers from c_str(), which would dangle with
    // temporaries.
    std::string emptyDir = empty.path.string();
    std::string dupDir = dup.path.string();
    std::string missing = (empty.path / "nothing").string();
    const std::pair<const char*, const char*> cases[] = {
        {nullptr, "no resource path"},
        {"", "no resource path"},
        {missing.c_str(), "no such file"},
        {emptyDir.c_str(), "no .rsrc file"},
        {dupDir.c_str(), "B.rsrc:2: strings 7 is defined twice (first at "},
    };
    for (auto [path, reason] : cases) {
        SCOPED_TRACE(path != nullptr ? path : "null");
        EXPECT_EQ(YROpenResourceFile(path), InvalidResModule);
        EXPECT_NE(std::string(YRGetLastError()).find(reason), std::string::npos) << YRGetLastError();
    }
    EXPECT_EQ(gDiagnostics.size(), std::size(cases));
    // The shared object of a bundle stands for its folder.
    TempDir bundle;
    bundle.Write("Own.rsrc", "strings 9\n 1 \"own\"\nend\n");
    // Split into two literals, since \x takes as many hex digits as follow and would swallow the E
    // of ELF.
    std::string image = bundle.Write("Own.so", "\x7f"
                                               "ELF binary");
    GSResModule fromImage = YROpenResourceFile(image.c_str());
    ASSERT_NE(fromImage, InvalidResModule) << YRGetLastError();
    std::string own;
    EXPECT_TRUE(YR::GetString(fromImage, 9, 1, 0, own));
    EXPECT_EQ(own, "own");
    YRCloseResourceFile(fromImage);
    GSResModule single = YROpenResourceFile(a.c_str());
    EXPECT_NE(single, InvalidResModule);
    EXPECT_STREQ(YRGetLastError(), "");
    YRCloseResourceFile(single);
    YRSetDiagnosticSink(nullptr);
}

// Runs the tool in a shell with stderr merged into stdout and gives back its exit status, or -1 if
// popen fails or the command does not exit normally.
int RunYrcheck(const std::string& args, std::string& output) {
    std::string cmd = std::string(YRCHECK_PATH) + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    output.clear();
    char buf[512];
    while (p != nullptr && fgets(buf, sizeof buf, p) != nullptr)
        output += buf;
    int status = p != nullptr ? pclose(p) : -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Expects 0 and no output for valid files, 1 with a file:line: reason message for a bad one, and 2
// without arguments. clash is fine by itself; it fails because it is checked together with good,
// which defines strings 1 first.
TEST(YRCheckTool, ExitStatusAndFileLineReason) {
    TempDir dir;
    std::string good = dir.Write("good.rsrc", "strings 1\n 1 \"a\"\nend\n");
    std::string other = dir.Write("other.rsrc", "strings 2\n 1 \"a\"\nend\n");
    std::string clash = dir.Write("clash.rsrc", "\nstrings 1\n 1 \"b\"\nend\n");
    std::string bad = dir.Write("bad.rsrc", "strings 1\n 1 \"a\"\n");
    std::string out;
    EXPECT_EQ(RunYrcheck(good + " " + other, out), 0) << out;
    EXPECT_EQ(out, "");
    EXPECT_EQ(RunYrcheck(bad, out), 1);
    EXPECT_EQ(out, bad + ":1: strings block has no 'end'\n");
    EXPECT_EQ(RunYrcheck(good + " " + clash, out), 1);
    EXPECT_EQ(out.rfind(clash + ":2: strings 1 is defined twice", 0), 0u) << out;
    EXPECT_EQ(RunYrcheck("", out), 2);
}

// Needs a process of its own, since exit handlers run when a program ends. The probe exits with 1
// if the module did not open, 3 if closing failed and 4 if it could still be read.
TEST(YRTeardown, ModulesCanBeClosedFromExitHandlers) {
    TempDir dir;
    std::string file = dir.Write("a.rsrc", "strings 1\n 1 \"a\"\nend\n");
    int status = std::system((std::string(YR_EXIT_PROBE_PATH) + " " + file).c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
