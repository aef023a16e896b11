// Field and finding texts of the result file.
#include "ResultFile.hpp"

#include <gtest/gtest.h>

#include <sstream>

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

} // namespace
