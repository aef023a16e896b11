// The host's configuration reader: refused files leave the project unchanged, and the conflict policies.
#include "ConfigFile.hpp"
#include "Expression.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pelmora {
namespace {

std::string Config(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<configuration version=\"1\">\n" + body + "\n</configuration>\n";
}

// A project with one classification system, one group, and one element, one system and one spatial item
// that hold a value.
Project Base() {
    // The project is filled through the two importers, so a fault in either also shows up here, in
    // the tests that only need a starting point. The && skips the property import when the
    // classification import fails, which leaves the first reason in e.
    Project p;
    ProjectError e;
    const bool ok =
        ImportClassifications(p,
                              Config("<classificationSystem name=\"IFC+SG\" version=\"1\">\n"
                                     "  <item id=\"ARC\" name=\"Architecture\"><item id=\"ARC-WAL\" "
                                     "name=\"Wall\"/></item>\n</classificationSystem>"),
                              1, 0, e) &&
        ImportProperties(p,
                         Config("<propertyGroup name=\"SGPset_Wall\">\n"
                                "  <property name=\"FireRating\" valueKind=\"string\"/>\n"
                                "</propertyGroup>"),
                         0, e);
    // A fatal ASSERT_TRUE would not compile here, because it returns without a value and this
    // function returns a Project.
    EXPECT_TRUE(ok) << e.reason;
    Element w;
    w.guid = DerivedGuid("element:W");
    w.name = "W";
    // The element points at the child item ARC-WAL, not at its parent ARC. The replace policy test
    // depends on this: its file keeps ARC but lacks ARC-WAL, so the element must lose this entry.
    w.classifications.push_back(p.classificationSystems[0].items[0].children[0].guid);
    Value fire;
    fire.kind = Value::Kind::Text;
    fire.text = "2 HR";
    // A value is tied to its definition by identifier, not by name. It stays attached for as long
    // as an import keeps the definition's guid.
    w.values.push_back({p.propertyGroups[0].definitions[0].guid, fire});
    p.elements.push_back(w);
    System facade;
    facade.guid = DerivedGuid("system:F");
    facade.entity = "IfcBuildingSystem";
    facade.name = "F";
    // The system and the spatial item take the same values as the element, so the property tests
    // can check that an import treats the three kinds of holder alike.
    facade.values = w.values;
    p.systems.push_back(facade);
    SpatialItem site;
    site.guid = DerivedGuid("spatial:S");
    site.entity = "IfcSite";
    site.name = "S";
    site.values = w.values;
    p.spatial.push_back(site);
    return p;
}

// One row of the table: a text that must be refused, with the reason and the line to be reported.
// The text is a std::string because Config builds it at run time; the other texts are literals.
struct Refused {
    // Also the suffix of the generated test's name, so it must be unique in the table and hold
    // only letters, digits and underscores, as GoogleTest demands.
    const char* name;
    std::string text;
    const char* reason; // part of the reason given
    int line;
};

class RefusedFile : public ::testing::TestWithParam<Refused> {};

// The same text goes to both importers in turn. A row passes when either of them refuses it with
// the expected reason and line, so the table needs no mark for which importer is meant.
TEST_P(RefusedFile, IsRefusedWithItsReasonAndChangesNothing) {
    const Refused& c = GetParam();
    // The project under test is a copy of this one, so the final comparison does not depend on two
    // calls of Base giving equal projects.
    const Project before = Base();
    Project p = before;
    ProjectError e;
    const bool classifications = ImportClassifications(p, c.text, 1, 0, e);
    // A text that the classification import accepts must be refused by the property import. When
    // the first already refuses, the second is not called, so its result cannot overwrite the
    // reason and line in e.
    if (classifications) {
        EXPECT_FALSE(ImportProperties(p, c.text, 0, e)) << "accepted: " << c.text;
    }
    EXPECT_NE(e.reason.find(c.reason), std::string::npos) << e.reason;
    EXPECT_EQ(e.line, c.line) << e.reason;
    // This also covers the rows that pass the first import and fail in the second: the accepted
    // call must not have changed the project either.
    EXPECT_TRUE(p == before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedFile,
    ::testing::Values(
        Refused{"Empty", "", "no well-formed XML", 1},
        Refused{"NotXml", "SGPset_Wall,FireRating", "document element", 1},
        Refused{"Unclosed", "<configuration version=\"1\">\n<propertyGroup name=\"A\">\n",
                "no well-formed XML", 2},
        Refused{"OtherRoot", "<project version=\"1\"/>", "not <configuration>", 1},
        Refused{"NoVersion", "<configuration/>", "version=\"1\"", 1},
        Refused{"UnknownElement", Config("<propertyGroups/>"), "may not hold <propertyGroups>", 3},
        Refused{"UnknownAttribute", Config("<propertyGroup name=\"A\" nmae=\"B\"/>"),
                "unknown attribute \"nmae\"", 3},
        Refused{"StrayText", Config("<propertyGroup name=\"A\">text</propertyGroup>"), "holds text", 3},
        Refused{
            "UnknownValueKind",
            Config("<propertyGroup name=\"A\">\n<property name=\"P\" valueKind=\"text\"/></propertyGroup>"),
            "unknown valueKind \"text\"", 4},
        Refused{"NoValueKind", Config("<propertyGroup name=\"A\"><property name=\"P\"/></propertyGroup>"),
                "lacks the attribute \"valueKind\"", 3},
        Refused{"UnknownCollection",
                Config("<propertyGroup name=\"A\"><property name=\"P\" valueKind=\"string\" "
                       "collection=\"set\"/></propertyGroup>"),
                "unknown collection", 3},
        Refused{"MeasureOfText",
                Config("<propertyGroup name=\"A\"><property name=\"P\" valueKind=\"string\" "
                       "measure=\"length\"/></propertyGroup>"),
                "has a measure but no real values", 3},
        Refused{"DuplicateGroup", Config("<propertyGroup name=\"A\"/>\n<propertyGroup name=\"A\"/>"),
                "group \"A\" is given twice", 4},
        Refused{"DuplicateProperty",
                Config("<propertyGroup name=\"A\">\n<property name=\"P\" valueKind=\"string\"/>\n"
                       "<property name=\"P\" valueKind=\"real\"/></propertyGroup>"),
                "property \"P\" is given twice", 5},
        Refused{
            "DuplicateOption",
            Config(
                "<propertyGroup name=\"A\"><property name=\"P\" valueKind=\"string\" collection=\"choice\">"
                "<option label=\"X\"/><option label=\"X\"/></property></propertyGroup>"),
            "option \"X\" is given twice", 3},
        Refused{"ChoiceWithoutOptions",
                Config("<propertyGroup name=\"A\"><property name=\"P\" valueKind=\"string\" "
                       "collection=\"choice\"/></propertyGroup>"),
                "choice without <option>", 3},
        Refused{
            "DefaultNamesNoOption",
            Config(
                "<propertyGroup name=\"A\"><property name=\"P\" valueKind=\"string\" collection=\"choice\">"
                "<option label=\"X\"/><default>Y</default></property></propertyGroup>"),
            "names no option", 3},
        Refused{
            "DefaultNoNumber",
            Config("<propertyGroup name=\"A\"><property name=\"P\" valueKind=\"real\"><default>1,5</default>"
                   "</property></propertyGroup>"),
            "is no number", 3},
        Refused{
            "TwoDefaults",
            Config("<propertyGroup name=\"A\"><property name=\"P\" valueKind=\"integer\"><default>1</default>"
                   "<default>2</default></property></propertyGroup>"),
            "has one <default>", 3},
        Refused{"AvailabilityNamesNoItem",
                Config("<propertyGroup name=\"A\">\n<property name=\"P\" valueKind=\"string\">\n"
                       "<availableFor item=\"STR-COL\"/></property></propertyGroup>"),
                "names no classification item \"STR-COL\"", 4},
        Refused{"AvailabilityInOtherSystem",
                Config("<propertyGroup name=\"A\"><property name=\"P\" valueKind=\"string\">"
                       "<availableFor item=\"ARC-WAL\" system=\"Uniclass\"/></property></propertyGroup>"),
                "of \"Uniclass\"", 3},
        Refused{
            "DuplicateItem",
            Config(
                "<classificationSystem name=\"S\">\n<item id=\"A\"/>\n<item id=\"B\"><item id=\"A\"/></item>"
                "</classificationSystem>"),
            "item \"A\" is given twice", 5},
        Refused{"ItemWithoutId",
                Config("<classificationSystem name=\"S\"><item name=\"x\"/></classificationSystem>"),
                "lacks the attribute \"id\"", 3},
        Refused{"DuplicateSystem",
                Config("<classificationSystem name=\"S\"/>\n<classificationSystem name=\"S\"/>"),
                "system \"S\" is given twice", 4}),
    [](const auto& info) { return std::string(info.param.name); });

// Builds 70 items, one inside the other, with distinct ids and matching end tags. Neither the
// duplicate check nor the XML parser has cause to refuse them, which leaves the depth as the
// reason. The count must stay above the reader's limit.
TEST(ConfigFile, ItemsNestedTooDeeplyAreRefused) {
    std::string items;
    for (int i = 0; i < 70; ++i)
        items += "<item id=\"i" + std::to_string(i) + "\">";
    for (int i = 0; i < 70; ++i)
        items += "</item>";
    Project p;
    ProjectError e;
    EXPECT_FALSE(ImportClassifications(
        p, Config("<classificationSystem name=\"S\">" + items + "</classificationSystem>"), 1, 0, e));
    EXPECT_NE(e.reason.find("nested deeper"), std::string::npos) << e.reason;
}

// Reaches top-level items only; callers go on through children. Because of at(), a missing system
// or item throws and fails the test instead of reading past the end. The reference points into p
// and holds only while p lives and its items stay unchanged.
const ClassificationItem& Item(const Project& p, size_t system, size_t i) {
    return p.classificationSystems.at(system).items.at(i);
}

TEST(ConfigFile, SystemPoliciesAppendMergeOrReplace) {
    // Against Base, this file renames ARC, leaves out its child ARC-WAL, and adds ARC-DOR below it
    // and STR beside it. Each policy below treats these differences in its own way, and each
    // starts from a fresh copy of base.
    const std::string update =
        Config("<classificationSystem name=\"IFC+SG\" version=\"2\">\n"
               "  <item id=\"ARC\" name=\"Architecture (new)\"><item id=\"ARC-DOR\"/></item>\n"
               "  <item id=\"STR\" name=\"Structure\"/>\n</classificationSystem>");
    const Project base = Base();
    const HostGuid wall = Item(base, 0, 0).children[0].guid;
    ProjectError e;

    Project append = base;
    ASSERT_TRUE(ImportClassifications(append, update, SystemsAppend, ItemsSkip, e)) << e.reason;
    // The appended system has the same name as the old one, yet stands beside it under an
    // identifier of its own. The size is asserted first because the next line indexes the second
    // system.
    ASSERT_EQ(append.classificationSystems.size(), 2u);
    EXPECT_NE(append.classificationSystems[1].guid, append.classificationSystems[0].guid);

    // Merge, skipping conflicting items: the old item keeps its name, its identifier and its elements;
    // new items join it.
    Project skip = base;
    ASSERT_TRUE(ImportClassifications(skip, update, SystemsMerge, ItemsSkip, e)) << e.reason;
    ASSERT_EQ(skip.classificationSystems.size(), 1u);
    EXPECT_EQ(Item(skip, 0, 0).name, "Architecture");
    // The children are the old ARC-WAL, still first, and the new ARC-DOR. A merge does not remove
    // an item merely because the file lacks it.
    ASSERT_EQ(Item(skip, 0, 0).children.size(), 2u);
    EXPECT_EQ(Item(skip, 0, 0).children[0].guid, wall);
    EXPECT_EQ(Item(skip, 0, 1).id, "STR");

    Project replaceItems = base;
    ASSERT_TRUE(ImportClassifications(replaceItems, update, SystemsMerge, ItemsReplace, e)) << e.reason;
    EXPECT_EQ(Item(replaceItems, 0, 0).name, "Architecture (new)");
    // Replacing items changes those that conflict, here the name of ARC. ARC-WAL has no
    // counterpart in the file and stays with its identifier.
    EXPECT_EQ(Item(replaceItems, 0, 0).children[0].guid, wall);

    // Replace: the system holds the file's items only; an element loses an item that is gone.
    Project replace = base;
    ASSERT_TRUE(ImportClassifications(replace, update, SystemsReplace, ItemsSkip, e)) << e.reason;
    ASSERT_EQ(Item(replace, 0, 0).children.size(), 1u);
    EXPECT_EQ(Item(replace, 0, 0).children[0].id, "ARC-DOR");
    // Even under the replace policy, an item whose id is in both keeps its old identifier, so
    // references to ARC would still hold.
    EXPECT_EQ(Item(replace, 0, 0).guid, Item(base, 0, 0).guid);
    EXPECT_TRUE(replace.elements[0].classifications.empty());

    Project bad = base;
    // The same text was accepted above, so these two refusals come from the policy numbers alone:
    // 3 for systems, then 2 for items.
    EXPECT_FALSE(ImportClassifications(bad, update, 3, 0, e));
    EXPECT_FALSE(ImportClassifications(bad, update, 1, 2, e));
    EXPECT_TRUE(bad == base);
}

TEST(ConfigFile, PropertyPoliciesAppendOrReplace) {
    // FireRating conflicts with the definition in Base, a plain string there and a choice here.
    // Height is new and brings a measure, a default and an availability.
    const std::string update =
        Config("<propertyGroup name=\"SGPset_Wall\">\n"
               "  <property name=\"FireRating\" valueKind=\"string\" collection=\"choice\">"
               "<option label=\"1 HR\"/><option label=\"2 HR\"/></property>\n"
               "  <property name=\"Height\" valueKind=\"real\" measure=\"length\">"
               "<default>3.5</default><availableFor item=\"ARC-WAL\"/></property>\n"
               "</propertyGroup>");
    const Project base = Base();
    ProjectError e;

    Project append = base;
    ASSERT_TRUE(ImportProperties(append, update, PropertiesAppend, e)) << e.reason;
    const PropertyGroup& g = append.propertyGroups.at(0);
    // Three definitions: the old FireRating, the incoming one renamed to "FireRating (2)" because
    // its name was taken, and Height. The old one stays first and keeps its identifier, so the
    // existing values still belong to it.
    ASSERT_EQ(g.definitions.size(), 3u);
    EXPECT_EQ(g.definitions[1].name, "FireRating (2)");
    // The file names the item by its id, ARC-WAL; the definition holds that item's identifier in
    // the project.
    EXPECT_EQ(g.definitions[2].availability, std::vector<HostGuid>{Item(base, 0, 0).children[0].guid});
    EXPECT_EQ(g.definitions[2].defaultValue.real, 3.5);
    EXPECT_EQ(append.elements[0].values, base.elements[0].values);
    EXPECT_EQ(append.systems[0].values, base.systems[0].values);
    EXPECT_EQ(append.spatial[0].values, base.spatial[0].values);

    // Replace: the definition keeps its identifier, takes the new settings, and a value that no longer
    // fits (a text where a choice is) leaves the element, the system and the spatial item.
    Project replace = base;
    ASSERT_TRUE(ImportProperties(replace, update, PropertiesReplace, e)) << e.reason;
    const PropertyDefinition& fire = replace.propertyGroups.at(0).definitions.at(0);
    EXPECT_EQ(fire.guid, base.propertyGroups[0].definitions[0].guid);
    EXPECT_EQ(fire.collection, CollectionChoice);
    // The stored text "2 HR" equals the label of one of the new options, and still the value is
    // dropped rather than turned into that choice.
    EXPECT_TRUE(replace.elements[0].values.empty());
    EXPECT_TRUE(replace.systems[0].values.empty());
    EXPECT_TRUE(replace.spatial[0].values.empty());
}

// References are checked against the project, so validity depends on Base: FireRating exists there
// and Height does not. The form with ### is refused as well, since it belongs to the interface and
// must go through ExpressionFromInterface first.
TEST(Expressions, SyntaxAndReferences) {
    const Project p = Base();
    struct Case {
        const char* text;
        bool valid;
    };
    for (const Case& c :
         {Case{"{SGPset_Wall:FireRating} & \" rated\"", true},
          Case{"IF(LEN({SGPset_Wall:FireRating}) > 3, 1.5e2, -2)", true},
          Case{"ROUND(2.345, 1) * (3 + 4) ^ 2", true},
          Case{"{SGPset_Wall:Height} * 2", false}, // no such property
          Case{"###SGPset_Wall:FireRating###", false}, Case{"IF(1, 2)", false}, Case{"(1 + 2", false},
          Case{"\"open", false}, Case{"1 +", false}, Case{"", false}, Case{"FOO(1)", false}}) {
        std::string reason;
        EXPECT_EQ(ExpressionIsValid(c.text, p, reason), c.valid) << c.text << ": " << reason;
    }
    // Only a reference outside quotes is converted: {A:B} becomes ###A:B###, while {x} inside the
    // string literal stays as it is.
    EXPECT_EQ(InterfaceExpression("{A:B} & \"{x}\""), "###A:B### & \"{x}\"");
    EXPECT_EQ(ExpressionFromInterface("###A:B### + ###C:D###"), "{A:B} + {C:D}");
}

} // namespace
} // namespace pelmora
