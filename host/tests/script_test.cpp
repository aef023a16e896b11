/*
 * Checks how one script line turns into an action and how a file source hands actions out in turn.
 * A parse ends in one of three ways: an action, nothing with an empty message for blank or comment
 * lines, or nothing with a message and line number for bad ones. Callers must therefore look at
 * the message to tell the last two apart.
 */
#include "Script.hpp"

#include <gtest/gtest.h>

using namespace pelmora;

TEST(Script, ParsesActionsWithQuotedTextNumbersAndVariables) {
    std::map<std::string, std::string> vars{{"MAPPING", "/data/map ping.xlsx"}};
    ScriptError err;
    // The value contains a space yet gives one argument, so substituted text is not split again.
    auto a = ParseScriptLine("  file \"${MAPPING}\"   # the workbook", 4, vars, err);
    ASSERT_TRUE(a) << err.message;
    EXPECT_EQ(a->verb, "file");
    ASSERT_EQ(a->args.size(), 1u);
    EXPECT_FALSE(a->args[0].isNumber);
    EXPECT_EQ(a->args[0].text, "/data/map ping.xlsx");
    EXPECT_EQ(a->line, 4);

    a = ParseScriptLine("choose 7 \"IFC+SG \\\"Export\\\"\"", 1, vars, err);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->args[0].isNumber);
    EXPECT_EQ(a->args[0].number, 7);
    EXPECT_EQ(a->args[1].text, "IFC+SG \"Export\"");

    // A quoted number stays text: it names an item by its text.
    a = ParseScriptLine("select 3 \"12\"", 1, vars, err);
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->args[1].isNumber);

    EXPECT_FALSE(ParseScriptLine("   # only a comment", 1, vars, err));
    EXPECT_TRUE(err.message.empty());
    EXPECT_FALSE(ParseScriptLine("", 1, vars, err));
    EXPECT_TRUE(err.message.empty());
}

TEST(Script, RefusesBadLinesWithMessage) {
    struct Case {
        const char* line;
        const char* messagePart;
    };
    const Case cases[] = {
        {"frobnicate 3", "unknown action \"frobnicate\""},
        {"click", "usage: click <control>"},
        {"menu 1 2 3", "usage: menu"},
        {"type 4 \"open", "unterminated quoted text"},
        {"file \"${NOPE}\"", "unknown variable ${NOPE}"},
        {"12 click", "must begin with an action"},
    };
    // The 9 passed in must come back in err.line, whatever the failure.
    for (const auto& c : cases) {
        ScriptError err;
        EXPECT_FALSE(ParseScriptLine(c.line, 9, {}, err)) << c.line;
        EXPECT_NE(err.message.find(c.messagePart), std::string::npos) << c.line << ": " << err.message;
        EXPECT_EQ(err.line, 9);
    }
}

TEST(Script, FileSourceSkipsBlankLinesAndStopsAtABadOne) {
    FileScriptSource src({"menu 32510 1", "", "# note", "click 1", "bogus", "click 2"}, {});
    ScriptError err;
    auto a = src.Next(err);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->line, 1);
    a = src.Next(err);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->line, 4);
    a = src.Next(err);
    EXPECT_FALSE(a);
    EXPECT_EQ(err.line, 5);
    EXPECT_FALSE(err.message.empty());
}
