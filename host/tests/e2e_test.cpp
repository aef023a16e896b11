// End to end: the pelmora executable loads real bundles from disk and plays scripts; its transcript is
// compared with the expected one.
#include "HostIfc.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// What one run of the program gave: its exit code and its standard output. The code stays -1 when
// the command could not be started or did not exit normally, which no test expects.
struct RunResult {
    int code = -1;
    std::string out;
};

// Makes one word for the shell, so spaces and dollar signs in a path keep their plain meaning. A
// single quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
// opens them again: a'b becomes 'a'\''b'.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs pelmora with the arguments; standard error is kept apart from the transcript.
RunResult Pelmora(const std::string& args, const std::string& stdinText = {}) {
    // The arguments go into the shell command as they are, so a caller must pass paths and other
    // free text through Quote first.
    std::string cmd = Quote(PELMORA_EXE) + " " + args + " 2>/dev/null";
    fs::path input;
    if (!stdinText.empty()) {
        // The process id keeps test processes that run at the same time from writing to the same
        // input file.
        input = fs::temp_directory_path() / ("pelmora-stdin-" + std::to_string(::getpid()));
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the shell opens it.
        std::ofstream(input) << stdinText;
        cmd += " < " + Quote(input.string());
    } else {
        // With no text given, the program meets the end of its input at once instead of waiting
        // for the terminal that the tests run in.
        cmd += " < /dev/null";
    }
    RunResult r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    // The output is read to its end before pclose. pclose waits for the command, and a command
    // blocked on a full pipe would not finish.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (!input.empty())
        fs::remove(input);
    return r;
}

// Binary mode keeps the bytes unchanged for exact comparisons. A file that cannot be opened gives
// an empty text, so a check that some text is absent means little unless another check shows that
// the file has content.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Gives each test an empty directory of its own for scripts, projects and the program's data, and
// removes it afterwards.
class HostEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("pelmora-e2e-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a directory left by an earlier, broken run could bear the
        // same name. Its old files must not reach this test.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // The options for a run on the probe project. The text ends without a space, so whatever a
    // caller adds must begin with one.
    std::string Common() const {
        return "--project " + Quote(std::string(HOST_TEST_DATA) + "/probe-project.json") + " --data-dir " +
               Quote((dir / "data").string());
    }
    // The file is closed before the path is returned, so it can be handed to the program at once.
    // A second call with the same name overwrites the first file.
    fs::path Write(const std::string& name, const std::string& text) const {
        fs::path p = dir / name;
        std::ofstream(p) << text;
        return p;
    }
    fs::path dir;
};

TEST_F(HostEndToEnd, ProbeScriptTranscript) {
    fs::path report = dir / "report.txt";
    fs::path saved = dir / "saved.json";
    std::string expected = ReadFile(fs::path(HOST_TEST_DATA) / "probe.expected");
    // The same session whether the bundle's image start-up is deferred until loading ends or not.
    for (const char* defer : {"", " --no-defer"}) {
        // Both rounds write the same report and project files, so the checks after the loop see
        // those of the last round, the one with --no-defer.
        RunResult r = Pelmora(Common() + defer + " --addon " + Quote(PROBE_BUNDLE) + " --script " +
                              Quote(std::string(HOST_TEST_DATA) + "/probe.script") + " --report " +
                              Quote(report.string()) + " --save " + Quote(saved.string()));
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(r.out, expected) << defer;
    }
    // The report file holds the report lines alone.
    std::string lines = ReadFile(report);
    EXPECT_NE(lines.find("Probe: report line with code -2130313215\n"), std::string::npos) << lines;
    // The transcript marks report lines with "report: "; the report file must hold them without
    // that prefix.
    EXPECT_EQ(lines.find("report: "), std::string::npos);
    // The saved project keeps the markup that the redo restored and the selection of the last action.
    std::string project = ReadFile(saved);
    EXPECT_NE(project.find("\"Probe issue\""), std::string::npos);
    EXPECT_NE(project.find("\"Found by the probe\""), std::string::npos);
}

TEST_F(HostEndToEnd, ScriptStopsWithMessageAndLine) {
    struct Case {
        const char* script;
        const char* message;
    };
    const Case cases[] = {
        {"menu 32700 1\nclick \"Nothing\"\n", "the script stops at line 2: "},
        {"menu 32700 3\ntype 9 \"x\"\nclick \"OK\"\n", "the script stops at line 2: "},
        {"menu 32700 3\nchoose 3 \"Roof\"\n", "the script stops at line 2: "},
        {"menu 32799 1\n", "the script stops at line 1: no add-on has registered menu 32799"},
        {"menu \"Probe/Nothing\"\n", "the script stops at line 1: no menu item \"Probe/Nothing\""},
        {"\n\nfrobnicate\n", "the script stops at line 3: unknown action \"frobnicate\""},
        {"menu 32700 3\nundo\n", "the script stops at line 2: \"undo\" cannot run while the dialog"},
        {"menu 32700 3\n", "the script ended while the dialog \"Probe Dialog\" was open"},
        {"undo\n", "the script stops at line 1: nothing to undo"},
        {"file \"/tmp/x\"\n", "the script stops at line 1: no file dialog is open"},
        {"type 2 \"${WHO}\"\n", "the script stops at line 1: unknown variable ${WHO}"},
    };
    for (const auto& c : cases) {
        fs::path script = Write("case.script", c.script);
        RunResult r =
            Pelmora(Common() + " --addon " + Quote(PROBE_BUNDLE) + " --script " + Quote(script.string()));
        // A script that stops, or that ends with a dialog still open, gives exit code 2. Refused
        // options, bundles and projects give 1 in the tests below.
        EXPECT_EQ(r.code, 2) << c.script << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.script << "\n" << r.out;
    }
}

TEST_F(HostEndToEnd, VariablesAndTerminalInput) {
    // The session comes through standard input rather than --script. The shell does not see ${WHO}
    // there, so it is the program that replaces it with Zed.
    RunResult r = Pelmora(Common() + " --addon " + Quote(PROBE_BUNDLE) + " --var WHO=Zed",
                          "menu 32700 3\ntype 2 \"${WHO}\"\nclick \"OK\"\nbogus\nquit\nmenu 32700 1\n");
    // The unknown action does not change the exit code here, whereas in a script file it would end
    // the run with code 2.
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("report: Probe: dialog accepted: Zed / Wall"), std::string::npos) << r.out;
    // On the terminal a bad line is reported and the session goes on; after quit nothing runs.
    EXPECT_NE(r.out.find("Pelmora: unknown action \"bogus\""), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("report line with code"), std::string::npos) << r.out;
}

TEST_F(HostEndToEnd, IfcSaveOfTheCurrentViewAndGlobalIdsBack) {
    fs::path script = Write("ifc.script", "menu \"Probe/Save IFC\"\nmenu \"Probe Extras/Save MEP View\"\n");
    // Runs on the demo project instead of the probe project of Common(), since the walls, systems
    // and pipes expected below are in the former.
    RunResult r = Pelmora("--project " + Quote(std::string(QX_SOURCE_DIR) + "/examples/demo-project.json") +
                          " --data-dir " + Quote((dir / "data").string()) + " --addon " +
                          Quote(PROBE_BUNDLE) + " --script " + Quote(script.string()));
    ASSERT_EQ(r.code, 0) << r.out;
    auto wall = pelmora::HostGuid::FromText("5E000002-0000-4000-8000-000000000002");
    ASSERT_TRUE(wall);
    // The 16 bytes become 22 characters in base 64, the first byte giving two of them. 5E is 94,
    // that is 1 * 64 + 30, hence "1U"; a guid ending in 04 gives a text ending in 4, as in the
    // wall line below.
    std::string globalId = pelmora::EncodeGlobalId(*wall);
    EXPECT_NE(r.out.find("report: Probe: saving probe.ifc answered 0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("report: Probe: wall " + globalId + " is element " + wall->ToText() + " (0)"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("report: Probe: a text that is no GlobalId answers -2130313115"), std::string::npos);
    // The export translator is the last one whose name holds "IFC+SG".
    EXPECT_NE(r.out.find("with translator \"IFC+SG Submission\""), std::string::npos);

    std::string all = ReadFile(dir / "data" / "Documents" / "probe.ifc");
    // The parts are looked for one by one, so their order in the file is not tested. Instance
    // numbers such as #5 belong to the text, and a change in how the export numbers its lines
    // would break these checks.
    const char* parts[] = {
        "FILE_SCHEMA(('IFC4'));",
        "IFCWALL('1U00020010080000000004',#5,'W-04',$,'Curtain',$,$,$,.USERDEFINED.);",
        "IFCPROPERTYSINGLEVALUE('AcousticRating',$,$,$);", // present without a value
        "IFCPROPERTYSINGLEVALUE('ClearWidth',$,IFCLENGTHMEASURE(0.9),$);",
        "IFCPROPERTYSINGLEVALUE('GrossArea',$,IFCAREAMEASURE(24.5),$);",
        "'Pelmora Classification'",
        "IFCCLASSIFICATIONREFERENCE($,'Pr_40_50','Signage',",
        "IFCDISTRIBUTIONSYSTEM('1U00050010080000000001',#5,'Domestic Cold Water',$,$,$,.DOMESTICCOLDWATER.);",
        "'SGPset_DistributionSystem'",
        "IFCBUILDINGSYSTEM('1U00050010080000000002',#5,'Facade',$,$,.OUTERSHELL.,$);",
        "'SGPset_Site'",
    };
    for (const char* part : parts)
        EXPECT_NE(all.find(part), std::string::npos) << part;
    // "IFCWALL('" has 9 characters, so this holds when the first use of the identifier is in the
    // wall's own line. If both searches fail, npos + 9 wraps round to 8, which differs from npos,
    // so a missing wall fails too.
    EXPECT_EQ(all.find(globalId), all.find("IFCWALL('" + globalId) + 9);

    // After going to the MEP view, the export holds its pipes and no wall.
    std::string mep = ReadFile(dir / "data" / "Documents" / "mep.ifc");
    // Finding the pipe first proves that the file was written; with a missing file, the check for
    // absent walls would pass on an empty text.
    EXPECT_NE(mep.find("IFCPIPESEGMENT('1U0002001008000000000F'"), std::string::npos);
    EXPECT_EQ(mep.find("IFCWALL("), std::string::npos);
}

TEST_F(HostEndToEnd, ATestSettingFailsAnOperationForOneItemOnly) {
    fs::path script = Write("fail.script", "menu \"Probe/Save IFC\"\n");
    RunResult r =
        Pelmora("--project " + Quote(std::string(QX_SOURCE_DIR) + "/examples/demo-project.json") +
                " --data-dir " + Quote((dir / "data").string()) + " --addon " + Quote(PROBE_BUNDLE) +
                " --fail IFC_IFCGuidToAPIGuid=W-04 --script " + Quote(script.string()));
    // The injected failure is an answer to the add-on, not an error of the session, so the run
    // still ends with 0.
    ASSERT_EQ(r.code, 0) << r.out;
    auto w4 = pelmora::HostGuid::FromText("5E000002-0000-4000-8000-000000000004");
    auto w2 = pelmora::HostGuid::FromText("5E000002-0000-4000-8000-000000000002");
    ASSERT_TRUE(w4 && w2);
    // The note has the form that InjectedError writes: the operation, the item that matched and
    // the error code.
    EXPECT_NE(r.out.find("Pelmora: test setting: IFC_IFCGuidToAPIGuid fails for \"W-04\" with -2130313215"),
              std::string::npos)
        << r.out;
    // For the item that fails, the add-on reports an all-zero identifier together with the error.
    // The next check shows that another wall in the same run is still resolved.
    EXPECT_NE(r.out.find("report: Probe: wall " + pelmora::EncodeGlobalId(*w4) + " is element " +
                         "00000000-0000-0000-0000-000000000000 (-2130313215)"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("report: Probe: wall " + pelmora::EncodeGlobalId(*w2) + " is element " +
                         w2->ToText() + " (0)"),
              std::string::npos)
        << r.out;

    // A setting without its item is refused before the session starts.
    EXPECT_EQ(Pelmora(Common() + " --fail IFC_IFCGuidToAPIGuid").code, 1);
}

TEST_F(HostEndToEnd, VersionTwentyNineBundleGetsItsTable) {
    // The markups are listed after undo and redo, so the expected markup line shows that the redo
    // brought the markup back.
    fs::path script = Write("v29.script", "menu 32700 1\nmenu 32700 2\nundo\nredo\nmarkups\nmenu 32700 6\n");
    RunResult r =
        Pelmora(Common() + " --addon " + Quote(PROBE29_BUNDLE) + " --script " + Quote(script.string()));
    ASSERT_EQ(r.code, 0) << r.out;
    // Each line is looked for on its own, and the closing newline makes the match reach the end of
    // the line: a longer code or version would not pass.
    const char* lines[] = {
        "Pelmora: loaded HostProbe (interface version 29)\n",
        "report: Probe: interface version 29\n",
        "report: Probe: report line with code -2130313215\n",
        "report: Probe: Add Probe Markup answered 0\n",
        "Pelmora: undone: Add Probe Markup\n",
        "Pelmora: redone: Add Probe Markup\n",
        "markup \"Probe issue\" elements: W-1\n",
        "report: Probe: translator IFC+SG Export\n",
    };
    for (const char* line : lines)
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
}

TEST_F(HostEndToEnd, TranslatorThatCopiesAnIfcFile) {
    std::string project = ReadFile(fs::path(HOST_TEST_DATA) / "probe-project.json");
    // This must match the probe project file character by character, spaces included. The
    // assertion on its position comes first because replace() throws when given npos.
    const std::string from = "\"translators\": [{\"name\": \"General IFC4\"}, {\"name\": \"IFC+SG Export\"}]";
    auto at = project.find(from);
    ASSERT_NE(at, std::string::npos);
    Write("model.ifc", "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n");
    fs::path script = Write("save.script", "menu \"Probe/Save IFC\"\n");
    struct Case {
        const char* translators;
        const char* answer;
        bool copied;
    };
    const Case cases[] = {
        {"\"translators\": [{\"name\": \"IFC+SG Real\", \"ifcFile\": \"model.ifc\"}]", "answered 0", true},
        {"\"translators\": [{\"name\": \"IFC+SG Gone\", \"ifcFile\": \"gone.ifc\"}]", "answered -2130313215",
         false},
    };
    fs::path out = dir / "data" / "Documents" / "probe.ifc";
    for (const auto& c : cases) {
        // Each case edits a fresh copy of the project text, so the position found above stays
        // valid although the replacements differ in length.
        std::string text = project;
        text.replace(at, from.size(), c.translators);
        // The translator's file is found beside the project file.
        fs::path file = Write("copy-project.json", text);
        // The first case leaves a copied file behind. Without this removal, the second case would
        // find it and seem to have saved something.
        fs::remove(out);
        RunResult r =
            Pelmora("--project " + Quote(file.string()) + " --data-dir " + Quote((dir / "data").string()) +
                    " --addon " + Quote(PROBE_BUNDLE) + " --script " + Quote(script.string()));
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_NE(r.out.find(std::string("report: Probe: saving probe.ifc ") + c.answer), std::string::npos)
            << r.out;
        EXPECT_EQ(fs::exists(out), c.copied);
        if (c.copied) {
            // The saved file must equal the translator's file byte for byte, which shows that it
            // was copied and not exported from the project.
            EXPECT_EQ(ReadFile(out), ReadFile(dir / "model.ifc"));
        }
    }
}

TEST_F(HostEndToEnd, RefusesBadBundlesAndProjects) {
    struct Case {
        std::string args;
        const char* message;
    };
    // The number 7 stands on the third line of this text, hence "bad.json:3:" in the expected
    // message.
    fs::path bad = Write("bad.json", "{\n  \"elements\": [\n    {\"guid\": 7}\n  ]\n}\n");
    fs::path empty = dir / "empty.bundle";
    // The directory exists but is empty, which must give another message than missing.bundle, a
    // path that is not created at all.
    fs::create_directories(empty);
    const Case cases[] = {
        {"--addon " + Quote(NOT_ADDON_BUNDLE), "it does not export GetExportedFuncAddrs, so it is no add-on"},
        {"--addon " + Quote(WRONG_VERSION_BUNDLE),
         "interface version 31; this host offers versions 27 and 29"},
        {"--addon " + Quote((dir / "missing.bundle").string()), "does not exist"},
        {"--addon " + Quote(empty.string()), "holds no shared object"},
        {"--project " + Quote(bad.string()), "bad.json:3: \"elements[0].guid\" must be a GUID text"},
        {"--frobnicate", "unknown option \"--frobnicate\""},
    };
    for (const auto& c : cases) {
        // The command is built here because Pelmora() discards standard error; 2>&1 brings both
        // streams into the text that is searched. The empty script ends the session at once if a
        // bad argument is accepted after all.
        std::string cmd = Quote(PELMORA_EXE) + " --data-dir " + Quote((dir / "data").string()) + " " +
                          c.args + " --script /dev/null 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_TRUE(p);
        std::string out;
        char buf[1024];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        int status = pclose(p);
        // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first. The
        // code must be 1, which tells a refused start from a script that stops with 2.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.args << "\n" << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.args << "\n" << out;
    }
}

} // namespace
