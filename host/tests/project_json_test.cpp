/*
 * Checks how project text becomes a Project and goes back to text, and how GUID text is read. Most
 * tests start from one small valid project, kProject, and parse it as it stands or after Replace
 * has changed one spot. The good path checks resolved names and values and then a round trip
 * through WriteProject. The bad path expects ParseProject to fail with a given reason and line.
 * Since those lines are counted in kProject, adding or removing a line there shifts the expected
 * numbers.
 */
#include "Project.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace pelmora;

namespace {

// A small valid project; the bad-input cases below each break one thing in it.
const char* kProject = R"({
  "format": "pelmora-project",
  "version": 1,
  "name": "Small",
  "spatial": [
    {"guid": "10000000-0000-0000-0000-000000000001", "entity": "IfcProject", "name": "P"},
    {"guid": "10000000-0000-0000-0000-000000000002", "entity": "IfcBuildingStorey", "name": "L1",
     "parent": "10000000-0000-0000-0000-000000000001"}
  ],
  "propertyGroups": [
    {"name": "SGPset_Wall", "definitions": [
      {"name": "FireRating", "valueKind": "string", "default": "1h"},
      {"name": "Width", "valueKind": "real", "measure": "length"},
      {"name": "Grade", "collection": "choice", "options": ["A", "B"]}
    ]}
  ],
  "classificationSystems": [
    {"name": "Pelmora Classification", "version": "1", "items": [{"id": "Ss_20", "name": "Walls"}]}
  ],
  "elements": [
    {"guid": "20000000-0000-0000-0000-000000000001", "type": "Wall", "ifcEntity": "IfcWall",
     "predefinedType": "STANDARD", "name": "W1", "container": "10000000-0000-0000-0000-000000000002",
     "properties": {"SGPset_Wall": {"FireRating": "2h", "Width": 200, "Grade": "B"}}}
  ],
  "navigator": [
    {"mapKind": 2, "root": {"guid": "30000000-0000-0000-0000-000000000001", "kind": 0, "name": "Views",
      "children": [{"guid": "30000000-0000-0000-0000-000000000002", "kind": 2, "name": "All",
                    "idText": "V1"}]}}
  ],
  "translators": [{"name": "IFC+SG Export"}],
  "currentView": "30000000-0000-0000-0000-000000000002",
  "testFailures": [{"operation": "Markup_AddComment", "target": "W1", "error": -2130313214}]
}
)";

// Changes only the first occurrence, so the search text must carry enough context to hit the right
// spot: "FireRating" alone would match the definition, not the wall's value. A text that is not
// found fails the test instead of quietly handing back the valid project. EXPECT is used because
// ASSERT cannot stand in a function that returns a value.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
    auto pos = s.find(from);
    EXPECT_NE(pos, std::string::npos) << from;
    if (pos != std::string::npos)
        s.replace(pos, from.size(), to);
    return s;
}

} // namespace

TEST(ProjectJson, ReadsTheProjectAndResolvesNames) {
    Project p;
    ProjectError err;
    ASSERT_TRUE(ParseProject(kProject, p, err)) << err.ToText("p");
    // ASSERT guards whatever the later lines index or dereference, here elements[0].
    ASSERT_EQ(p.elements.size(), 1u);
    const Element& w = p.elements[0];
    // Values keep the order of the JSON text: 0 is FireRating, 1 is Width and 2 is Grade.
    ASSERT_EQ(w.values.size(), 3u);
    // FindDefinition also hands back the owning group through this pointer. It is read only after
    // width is known not to be null.
    const PropertyGroup* g = nullptr;
    const PropertyDefinition* width = p.FindDefinition(w.values[1].definition, &g);
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(g->name, "SGPset_Wall");
    EXPECT_EQ(width->measure, MeasureLength);
    // An integer written for a real property is a real value.
    EXPECT_EQ(w.values[1].value.kind, Value::Kind::Real);
    EXPECT_EQ(w.values[1].value.real, 200.0);
    const PropertyDefinition* grade = p.FindDefinition(w.values[2].definition);
    // A choice value holds the key of its option, not the label: "B" is the second option, so the
    // key of options[1] is expected.
    EXPECT_EQ(w.values[2].value.option, grade->options[1].key);
    // The storey's parent and the element's container make the derived parent table.
    auto table = p.ParentTable(p.translators[0]);
    // Three items give two rows: storey to project, then wall to storey. The project has no parent
    // and so no row, and the element comes after the spatial items.
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[1].first, w.guid);
    EXPECT_EQ(table[1].second, w.container);
    // A test setting names the operation and the item by one of its names.
    ASSERT_NE(p.FailureFor("Markup_AddComment", {w.guid.ToText(), "W1"}), nullptr);
    // One matching name is enough, and the operation must match as well: another item or another
    // operation finds nothing.
    EXPECT_EQ(p.FailureFor("Markup_AddComment", {"W1"})->error, -2130313214);
    EXPECT_EQ(p.FailureFor("Markup_AddComment", {"W2"}), nullptr);
    EXPECT_EQ(p.FailureFor("Markup_Create", {"W1"}), nullptr);
}

TEST(ProjectJson, WritesWhatItReadsAndDerivesStableIdentifiers) {
    // The same text is read into a and c independently, while b is read from what was written for
    // a.
    Project a, b, c;
    ProjectError err;
    ASSERT_TRUE(ParseProject(kProject, a, err));
    ASSERT_TRUE(ParseProject(kProject, c, err));
    EXPECT_EQ(a, c); // identifiers left out are derived the same way every time
    std::string written = WriteProject(a);
    ASSERT_TRUE(ParseProject(written, b, err)) << err.ToText("written") << "\n" << written;
    EXPECT_EQ(a, b);
    // Comparing the text as well shows that writing is stable: a second round gives the same
    // characters, not just an equal project.
    EXPECT_EQ(WriteProject(b), written);
}

TEST(ProjectJson, RefusesBadInputWithReasonAndLine) {
    // The reason is matched as a part of the message, so its other words may change, but the line
    // must match exactly.
    struct Case {
        const char* what;
        std::string text;
        const char* reasonPart;
        int line;
    };
    const std::string p = kProject;
    const Case cases[] = {
        {"empty file", "", "malformed JSON", 1},
        {"not an object", "[1, 2]", "must be an object", 1},
        {"truncated", p.substr(0, p.find("\"elements\"")), "malformed JSON", 20},
        {"trailing comma", Replace(p, "\"FireRating\": \"2h\",", "\"FireRating\": \"2h\",,"),
         "malformed JSON", 23},
        {"unknown field", Replace(p, "\"name\": \"W1\"", "\"nmae\": \"W1\""), "unknown field \"nmae\"", 22},
        {"bad GUID", Replace(p, "20000000-0000-0000-0000-000000000001", "2000-0001"), "is no GUID", 21},
        {"duplicate GUID",
         Replace(p, "20000000-0000-0000-0000-000000000001", "10000000-0000-0000-0000-000000000001"),
         "used twice", 21},
        {"wrong value type", Replace(p, "\"Width\": 200", "\"Width\": \"wide\""), "must be a number", 23},
        {"unknown option", Replace(p, "\"Grade\": \"B\"", "\"Grade\": \"C\""), "names no option", 23},
        {"unknown group", Replace(p, "{\"SGPset_Wall\": {\"FireRating\"", "{\"Pset_X\": {\"FireRating\""),
         "no property group is named \"Pset_X\"", 23},
        {"unknown property", Replace(p, "\"FireRating\": \"2h\"", "\"Colour\": \"2h\""), "has no property",
         23},
        {"container not spatial",
         Replace(p, "\"container\": \"10000000-0000-0000-0000-000000000002\"",
                 "\"container\": \"10000000-0000-0000-0000-0000000000FF\""),
         "names no spatial structure item", 22},
        {"unknown view",
         Replace(p, "\"currentView\": \"30000000-0000-0000-0000-000000000002\"",
                 "\"currentView\": \"30000000-0000-0000-0000-000000000009\""),
         "names no navigator item", 31},
        {"newer version", Replace(p, "\"version\": 1", "\"version\": 2"), "unsupported project version", 3},
        {"missing entity", Replace(p, "\"entity\": \"IfcProject\", ", ""), "lacks the field \"entity\"", 6},
        {"choice without options", Replace(p, ", \"options\": [\"A\", \"B\"]", ""), "without \"options\"",
         14},
        {"parent cycle",
         Replace(p, "\"entity\": \"IfcProject\", \"name\": \"P\"",
                 "\"entity\": \"IfcProject\", \"name\": \"P\", "
                 "\"parent\": \"10000000-0000-0000-0000-000000000002\""),
         "contains itself", 6},
        {"invalid UTF-8", Replace(p, "\"name\": \"Small\"", "\"name\": \"Sm\xff\""), "malformed JSON", 4},
        {"deep nesting", std::string(100000, '['), "nests deeper than", 1},
        {"failure without target", Replace(p, ", \"target\": \"W1\"", ""), "lacks the field \"target\"", 32},
        {"failure that answers success", Replace(p, "\"error\": -2130313214", "\"error\": 0"),
         "must lie between", 32},
        {"failure with a positive code", Replace(p, "\"error\": -2130313214", "\"error\": 5"),
         "must lie between", 32},
        {"integer too large", Replace(p, "\"mapKind\": 2", "\"mapKind\": 99999999999999999999"),
         "must be an integer", 26},
    };
    // Each case gets a fresh project and error, so nothing carries over. EXPECT lets the remaining
    // cases run after a failure, and c.what tells which one failed.
    for (const auto& c : cases) {
        Project out;
        ProjectError err;
        EXPECT_FALSE(ParseProject(c.text, out, err)) << c.what;
        EXPECT_NE(err.reason.find(c.reasonPart), std::string::npos) << c.what << ": " << err.reason;
        EXPECT_EQ(err.line, c.line) << c.what << ": " << err.reason;
    }
}

// Three options with given keys, two of them labelled "Mid". The label cannot tell those two
// apart, so the text must use the keys when read and when written.
TEST(ProjectJson, OptionsSharingALabelAreNamedByTheirKeys) {
    const std::string k1 = "5E000002-0000-4000-8000-000000000001";
    const std::string k2 = "5E000002-0000-4000-8000-000000000002";
    const std::string k3 = "5E000002-0000-4000-8000-000000000003";
    const std::string options = "\"options\": [{\"key\": \"" + k1 + "\", \"label\": \"A\"}, {\"key\": \"" +
                                k2 + "\", \"label\": \"Mid\"}, {\"key\": \"" + k3 +
                                "\", \"label\": \"Mid\"}]";
    // The inner call puts in the keyed options with k3 as default, and the outer one sets the
    // wall's Grade to k2.
    const std::string shared =
        Replace(Replace(kProject, "\"options\": [\"A\", \"B\"]", options + ", \"default\": \"" + k3 + "\""),
                "\"Grade\": \"B\"", "\"Grade\": \"" + k2 + "\"");
    Project a, b;
    ProjectError err;
    ASSERT_TRUE(ParseProject(shared, a, err)) << err.ToText("shared");
    const PropertyDefinition* grade = a.FindDefinition(a.elements[0].values[2].definition);
    ASSERT_NE(grade, nullptr);
    ASSERT_EQ(grade->options.size(), 3u);
    // k2 is the second option and k3 the third. Looking up by label could not give two different
    // results here, as both are "Mid".
    EXPECT_EQ(a.elements[0].values[2].value.option, grade->options[1].key);
    EXPECT_EQ(grade->defaultValue.option, grade->options[2].key);
    // Written back, a shared label gives way to the key; a label of its own stays the label.
    const std::string written = WriteProject(a);
    EXPECT_NE(written.find("\"Grade\": \"" + k2 + "\""), std::string::npos) << written;
    ASSERT_TRUE(ParseProject(written, b, err)) << err.ToText("written") << "\n" << written;
    EXPECT_EQ(a, b);
    Project c;
    // The value now names the one option whose label is its own, so the writer is expected to keep
    // "A" and not put k1.
    ASSERT_TRUE(ParseProject(Replace(shared, "\"Grade\": \"" + k2 + "\"", "\"Grade\": \"A\""), c, err));
    EXPECT_NE(WriteProject(c).find("\"Grade\": \"A\""), std::string::npos);

    // A label that reads as the key of another option is written as its own option's key.
    Project d, e;
    // The first option now has k3 as its label. Written by that label, it would be read back as
    // the third option.
    ASSERT_TRUE(ParseProject(Replace(shared, "\"label\": \"A\"", "\"label\": \"" + k3 + "\""), d, err))
        << err.ToText("shared");
    // Set in memory, because the parsed text gave the value k2. Only if the writer puts k1 here
    // can d and e be equal.
    d.elements[0].values[2].value.option =
        d.FindDefinition(d.elements[0].values[2].definition)->options[0].key;
    ASSERT_TRUE(ParseProject(WriteProject(d), e, err)) << err.ToText("written");
    EXPECT_EQ(d, e);

    // A shared label names no single option; the same key twice is one option given twice.
    EXPECT_FALSE(ParseProject(Replace(shared, "\"Grade\": \"" + k2 + "\"", "\"Grade\": \"Mid\""), c, err));
    EXPECT_NE(err.reason.find("several options"), std::string::npos) << err.reason;
    // Only the k3 in the option list becomes k2; the default further on still says k3. The
    // expected reason shows that the repeated key is reported before that default.
    EXPECT_FALSE(ParseProject(Replace(shared, k3, k2), c, err));
    EXPECT_NE(err.reason.find("given twice"), std::string::npos) << err.reason;
}

TEST(ProjectJson, ErrorTextNamesFileAndLine) {
    ProjectError e{"unknown field \"x\"", 7};
    EXPECT_EQ(e.ToText("demo.json"), "demo.json:7: unknown field \"x\"");
    Project p;
    EXPECT_FALSE(LoadProjectFile("/nonexistent/dir/p.json", p, e));
    EXPECT_EQ(e.ToText("p.json"), "p.json: cannot open the project file");
}

// Lower and upper case digits are both read, and ToText writes upper case. The first group
// 0123abcd is stored as CD AB 23 01, so bytes[0] is CD and bytes[3] is 01. The groups 4567 and
// 89AB are turned round the same way, and the last eight bytes keep the text order. TextOrderBytes
// undoes the swap and starts with 01.
TEST(HostGuid, TextRoundTripAndRefusals) {
    auto g = HostGuid::FromText("0123abcd-4567-89AB-cdef-0123456789ab");
    ASSERT_TRUE(g);
    // Bytes as the host core keeps them: the first three groups little-endian.
    EXPECT_EQ(g->bytes[0], 0xCD);
    EXPECT_EQ(g->bytes[3], 0x01);
    EXPECT_EQ(g->bytes[4], 0x67);
    EXPECT_EQ(g->bytes[6], 0xAB);
    EXPECT_EQ(g->bytes[8], 0xCD);
    EXPECT_EQ(g->bytes[15], 0xAB);
    EXPECT_EQ(g->TextOrderBytes()[0], 0x01);
    EXPECT_EQ(g->ToText(), "0123ABCD-4567-89AB-CDEF-0123456789AB");
    // The refused texts are an empty one, one digit too few, one too many, an underscore in place
    // of a hyphen, and a g among the hex digits.
    for (const char* bad :
         {"", "0123abcd-4567-89AB-cdef-0123456789a", "0123abcd-4567-89AB-cdef-0123456789abc",
          "0123abcd_4567-89AB-cdef-0123456789ab", "0123abcg-4567-89AB-cdef-0123456789ab"})
        EXPECT_FALSE(HostGuid::FromText(bad)) << bad;
}
