// Field and finding texts of the result file.
#include "ResultFile.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

struct FieldCase {
    std::string text;
    std::string written;
};

TEST(ResultFile, FieldsKeepEveryRecordOnOneLineWithEightFields) {
    const FieldCase cases[] = {
        {"", ""},
        {"Wall 1", "Wall 1"},
        {"say \"hi\"", "say \"hi\""},                 // a quote inside stays as it is
        {"a;b>c:d", "a;b>c:d"},                       // the finding separators are not quoted
        {"04:3000, 5 Räder", "\"04:3000, 5 Räder\""}, // a comma quotes the field
        {"\"quoted\"", "\"\"\"quoted\"\"\""},         // so does a leading quote; inner quotes doubled
        {"a,\"b\"", "\"a,\"\"b\"\"\""},
        {"two\nlines", "two lines"},
        {"two\r\nlines\r", "two lines "},
        {"x\n,y", "\"x ,y\""},
        {std::string("cut\0here", 8), "cut"},
    };
    for (const FieldCase& c : cases)
        EXPECT_EQ(resultField(c.text), c.written) << c.text;
}

TEST(ResultFile, FieldsThatAreWrittenAsTheyAreAndThoseThatAreNot) {
    const FieldCase cases[] = {
        {"2O2Fr$t4X7Zf8NOew3FLOH", "2O2Fr$t4X7Zf8NOew3FLOH"},
        {"a\"", "a\""},                          // a quote that does not lead stays as it is
        {"\"", "\"\"\"\""},                      // a lone quote is quoted and doubled
        {",", "\",\""},                          // a lone comma is quoted
        {"a\rb", "a b"},                         // a carriage return without a line feed
        {"\r\"x", " \"x"},                       // a quote after a line break does not lead
        {"\n,\"", "\" ,\"\"\""},                 // a line break and a comma with a quote
        {std::string("\0,\"", 3), ""},           // nothing before the zero byte
        {std::string("a\0\n,", 4), "a"},         // what follows the zero byte is not looked at
        {std::string("\"a\0b", 4), "\"\"\"a\""}, // a leading quote before the zero byte
    };
    for (const FieldCase& c : cases)
        EXPECT_EQ(resultField(c.text), c.written) << c.text;
}

FindingMap findings(std::initializer_list<std::pair<const char*, std::initializer_list<const char*>>> sets) {
    FindingMap map;
    for (const auto& [set, names] : sets) {
        KV::Array<KV::UniString> list;
        for (const char* name : names)
            list.Push(name);
        map.Add(set, list);
    }
    return map;
}

TEST(ResultFile, FindingText) {
    EXPECT_EQ(findingText(FindingMap()), "");
    EXPECT_EQ(findingText(findings({{"S", {"P"}}})), "S:P");
    EXPECT_EQ(
        findingText(findings({{"SGPset_Wall", {"AcousticRating"}}, {"Pset_WallCommon", {"LoadBearing"}}})),
        "SGPset_Wall:AcousticRating;>Pset_WallCommon:LoadBearing");
    EXPECT_EQ(findingText(findings({{"A", {"p1", "p2"}}, {"B", {"q"}}})), "A:p1;p2;>B:q");
    EXPECT_EQ(findingText(findings({{">A", {"p;"}}})), ">A:p;");
}

TEST(ResultFile, RecordLine) {
    ResultRecord record;
    record.globalIdText = "2O2Fr$t4X7Zf8NOew3FLOH";
    record.ElementId = "Radständer - 04:3000, 5 Räder:2452406";
    record.IfcType = "IfcBuildingElementProxy";
    std::ostringstream out;
    writeResultRecord(out, record);
    EXPECT_EQ(
        out.str(),
        "2O2Fr$t4X7Zf8NOew3FLOH,\"Radständer - 04:3000, 5 Räder:2452406\",IfcBuildingElementProxy,,,,0,0\n");
}

std::vector<std::string> pieces(const KV::Array<KV::String>& split) {
    std::vector<std::string> out;
    for (const KV::String& piece : split)
        out.push_back(piece.ToStdString());
    return out;
}

TEST(ResultFile, SplitDropsOneTrailingDelimiterAndReadsQuotedFields) {
    struct Case {
        std::string text;
        char delimiter;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"", ',', {}},
        {"a", ',', {"a"}},
        {"a,,b", ',', {"a", "", "b"}},
        {",a", ',', {"", "a"}},
        {"a,b,", ',', {"a", "b"}},
        {"a,,", ',', {"a", ""}},
        {",", ',', {""}},
        {"\"a,b\",c", ',', {"a,b", "c"}},
        {"\"say \"\"hi\"\"\",x", ',', {"say \"hi\"", "x"}},
        {"\"a\"b,c", ',', {"ab", "c"}},       // what follows the closing quote stays with the field
        {"\"open,end", ',', {"open,end"}},    // an unclosed quote runs to the end
        {"a\"b,c", ',', {"a\"b", "c"}},       // a quote that does not lead is a character
        {"\"A:p\">B", '>', {"\"A:p\"", "B"}}, // only the fields of a line are quoted
        {"A:p1;p2;>B:q", '>', {"A:p1;p2;", "B:q"}},
        {"p1;p2;", ';', {"p1", "p2"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pieces(splitText(c.text, c.delimiter)), c.pieces) << c.text;
}

TEST(ResultFile, FindingGroupsGiveSetsAndNames) {
    struct Group {
        std::string set;
        std::vector<std::string> names;
        bool operator==(const Group&) const = default;
    };
    auto groups = [](const std::string& field) {
        std::vector<Group> out;
        for (const FindingGroup& g : findingGroups(field))
            out.push_back({g.setName.ToStdString(), pieces(g.propertyNames)});
        return out;
    };
    EXPECT_EQ(groups(""), std::vector<Group>{});
    EXPECT_EQ(groups("A:p1;p2;>B:q"), (std::vector<Group>{{"A", {"p1", "p2"}}, {"B", {"q"}}}));
    EXPECT_EQ(groups("A"), (std::vector<Group>{{"A", {}}}));        // no ":": a set without names
    EXPECT_EQ(groups("A:p:x"), (std::vector<Group>{{"A", {"p"}}})); // further pieces are not used
    EXPECT_EQ(groups(":p>>B:"), (std::vector<Group>{{"", {"p"}}, {"", {}}, {"B", {}}}));
}

TEST(ResultFile, RebuiltLineHasEightFieldsWithTheFlagSet) {
    struct Case {
        std::string line;
        ResultField flag;
        std::string rebuilt;
    };
    const Case cases[] = {
        {"G,E,IfcWall,A:p,,,0,1", HiddenFlagField, "G,E,IfcWall,A:p,,,1,1"},
        {"G,E,IfcWall,A:p,,,0,0", IssueFlagField, "G,E,IfcWall,A:p,,,0,1"},
        {"G,E,IfcWall,A:p,,,1,1", HiddenFlagField, "G,E,IfcWall,A:p,,,1,1"},
        {"G,E,IfcWall,A:p,B:q,C:r", HiddenFlagField, "G,E,IfcWall,A:p,B:q,C:r,1,"},
        {"G,E,IfcWall,A:p,,,0,0,x,y", IssueFlagField, "G,E,IfcWall,A:p,,,0,1"},
        {"G", IssueFlagField, "G,,,,,,,1"},
        {"G,\"04:3000, 5 Räder\",IfcBuildingElementProxy,,,,0,0", HiddenFlagField,
         "G,\"04:3000, 5 Räder\",IfcBuildingElementProxy,,,,1,0"},
        {"G,\"\"\"q\"\" mark\",IfcWall,A:p,,,0,0", IssueFlagField, "G,\"\"\"q\"\" mark\",IfcWall,A:p,,,0,1"},
        {"G,say \"hi\",IfcWall,A:p,,,0,0", HiddenFlagField, "G,say \"hi\",IfcWall,A:p,,,1,0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rebuiltLine(ResultLine(c.line), c.flag), c.rebuilt) << c.line;
}

// The identifier set of the rewrite and of the filters: every text it took is found, every other is
// not, whatever the texts' bytes and however large the set grows.
TEST(ResultFile, TextSetFindsExactlyTheTextsItTook) {
    TextSet set;
    EXPECT_FALSE(set.contains(""));
    const std::string special[] = {"", std::string("a\0b", 3), std::string(1, '\0'), "\xFF\xFE", "%s%n"};
    for (const std::string& text : special)
        EXPECT_TRUE(set.insert(text));
    for (int n = 0; n < 20000; ++n)
        EXPECT_TRUE(set.insert("1x" + std::to_string(n * 7919)));
    EXPECT_FALSE(set.insert("1x0")) << "a text is taken once";
    EXPECT_FALSE(set.insert(std::string("a\0b", 3)));
    EXPECT_EQ(set.size(), 20005u);
    for (const std::string& text : special)
        EXPECT_TRUE(set.contains(text));
    for (int n = 0; n < 20000; ++n) {
        EXPECT_TRUE(set.contains("1x" + std::to_string(n * 7919)));
        EXPECT_FALSE(set.contains("1x" + std::to_string(n * 7919 + 1)));
    }
    EXPECT_FALSE(set.contains("a"));
    EXPECT_FALSE(set.contains(std::string("a\0c", 3)));
}

TEST(ResultFile, TemporaryFileOfARewrite) {
    EXPECT_EQ(rewritePath("/w/SentrelResult.csv"), "/w/SentrelResult-.csv");
    EXPECT_EQ(rewritePath("abcd"), "-.csv");
    EXPECT_EQ(rewritePath("abc"), "abc-.csv");
    EXPECT_EQ(rewritePath(""), "-.csv");
}

} // namespace
