// The IFC phase on small IFC4 files written from text: mapping entries, the classification rule, the
// property and value checks, and the result file they produce.
#include "IfcChecks.hpp"
#include "ResultFile.hpp"
#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace sentreltest;

namespace {

// A table from lines "key > inner: a | b" (the dump form).
PropertyListTable& innerOf(RequiredPropertyTable& table, const KV::UniString& key) {
    // Lets several table lines share one outer key, so that "IfcWall:SOLIDWALL > A: p" followed by
    // "IfcWall:SOLIDWALL > B: q" gives one entry with two sets, not a second entry.
    if (PropertyListTable* inner = table.GetPtr(key))
        return *inner;
    // The empty inner table is added first and then looked up again, because the caller must fill
    // the table that is stored under the key, not the temporary passed to Add.
    table.Add(key, PropertyListTable());
    return *table.GetPtr(key);
}

// Turns the text of a test case into either kind of table. In a line such as "IfcWall:SOLIDWALL >
// SGPset_Wall:FireRating: 1 HR | 2 HR" the outer key is the text before " > ", the inner key is
// "SGPset_Wall:FireRating" and the items are "1 HR" and "2 HR". Required-name lines differ only in
// having a bare set name as the inner key.
RequiredPropertyTable tableFrom(const std::string& text) {
    RequiredPropertyTable table;
    for (const std::string& line : lines(text)) {
        const size_t arrow = line.find(" > ");
        // The colon that ends the inner key is the first one followed by a space after the arrow.
        // Colons inside "IfcWall:SOLIDWALL" or "SGPset_Wall:FireRating" have no space after them
        // and are passed over, and starting behind the arrow keeps a key such as "IfcWall:" from
        // being cut at its own colon.
        const size_t colon = line.find(": ", arrow + 3);
        // Without an arrow the search above starts at position 2, since npos + 3 wraps round, so
        // its answer means nothing until this check has rejected the line. A mistyped table
        // therefore stops the test with an exception and is not taken for an empty one.
        if (arrow == std::string::npos || colon == std::string::npos)
            throw std::invalid_argument("bad table line: " + line);
        PropertyListTable& inner = innerOf(table, line.substr(0, arrow).c_str());
        KV::Array<KV::UniString> items;
        std::string rest = line.substr(colon + 2);
        // Cuts the rest of the line at each " | ". The piece after the last bar is pushed before
        // the loop ends, so a line gives at least one item, even if that item is empty text. A set
        // with no names at all can't be written in this form.
        for (size_t start = 0;;) {
            const size_t bar = rest.find(" | ", start);
            items.Push(
                rest.substr(start, bar == std::string::npos ? std::string::npos : bar - start).c_str());
            if (bar == std::string::npos)
                break;
            start = bar + 3;
        }
        inner.Add(line.substr(arrow + 3, colon - arrow - 3).c_str(), items);
    }
    return table;
}

// Wraps the given instance lines in a complete exchange file, so that a case needs to state just
// its DATA section. The schema name is a parameter because the phase answers differently for files
// that are not IFC4.
std::string ifc4(const std::string& data, const std::string& schema = "IFC4") {
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('ViewDefinition [ReferenceView]'),'2;1');\n"
           "FILE_NAME('ZOROR.ifc','2026-12-19T00:00:00',(''),(''),'','','');\nFILE_SCHEMA(('" +
           schema + "'));\nENDSEC;\nDATA;\n" + data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// What one run left behind, copied out of the work folder. An empty resultFile can mean an empty
// file or no file at all; resultFileExists tells the two apart.
struct PhaseRun {
    IfcPhaseResult result;
    bool resultFileExists;
    std::string resultFile;
};

// Runs the phase in a folder of its own, so cases can't see each other's files. The result file
// has to be read before the return, because the folder belongs to the local TempDir.
PhaseRun runPhase(const std::string& ifcText, const std::string& required, const std::string& allowed) {
    TempDir dir;
    writeFile(dir.file("ZOROR.ifc"), ifcText);
    // The outer keys join the IFC type and a designator. NOTDEFINED is looked up as "N.A", so an
    // "IfcWall:NOTDEFINED" entry is never reached. USERDEFINED uses the object type: 'Curtain'
    // finds "IfcWall:Curtain", and 'Custom', which has no entry, falls back to "IfcWall:N.A". A
    // user-defined wall without an object type, or a wall with no predefined type, leaves no
    // record.
    const RequiredPropertyTable requiredTable = tableFrom(required);
    // A wall is checked even when this table has no entry for it, but a site or a system is
    // checked only when both tables have its key. That is why the site and system cases list an
    // accepted value even where the finding is a missing property.
    const AllowedValueTable allowedTable = tableFrom(allowed);
    const std::filesystem::path resultPath = dir.file("SentrelResult.csv");
    PhaseRun run;
    run.result =
        runIfcPhase(dir.file("ZOROR.ifc").string(), requiredTable, allowedTable, resultPath.string());
    run.resultFileExists = std::filesystem::exists(resultPath);
    run.resultFile = run.resultFileExists ? readFile(resultPath) : "";
    return run;
}

// One run and the exact file it must produce. The fields of an expected line are the GlobalId,
// name, IFC type, missing properties, missing values, values not accepted, and the hidden and
// issue flags, which a new record has as 0. In the finding fields ";" parts names and ">" starts
// the next set: "B:q;>A:p;r" means q of set B, then p and r of set A.
struct PhaseCase {
    const char* name;
    const char* required;
    const char* allowed;
    const char* data;
    const char* expected;
};

// Both suites instantiated below, the general cases and the value texts, run through the one test
// body of this fixture.
class IfcPhase : public ::testing::TestWithParam<PhaseCase> {};

// Compares the whole file as one string, so a case also fixes the order of the records, the
// quoting and the order of names inside a field. A change of any of these in the writer shows up
// here.
TEST_P(IfcPhase, WritesTheFindings) {
    const PhaseCase& c = GetParam();
    const PhaseRun run = runPhase(ifc4(c.data), c.required, c.allowed);
    EXPECT_EQ(run.result, IfcPhaseResult::Completed);
    // An element set without findings still has to produce a file, though an empty one. Comparing
    // the text alone would not notice a run that wrote none.
    EXPECT_TRUE(run.resultFileExists);
    // A record with three empty finding fields is how an unclassified proxy is reported. Its
    // properties are then not checked: 'proxy-unclassified' lacks Material, yet its line names no
    // property. A proxy counts as classified when one of its relations leads to a reference whose
    // source is directly the expected classification, with the name in the same case; a reference
    // to a reference or the classification itself does not count.
    EXPECT_EQ(run.resultFile, c.expected);
}

// The property sets of the wall of the worked example.
const char* const wallOfTheExample = R"(#1=IFCWALL('wall-1',$,'Wall 1',$,$,$,$,$,.SOLIDWALL.);
#2=IFCPROPERTYSINGLEVALUE('FireRating',$,IFCLABEL('3 HR'),$);
#3=IFCPROPERTYSINGLEVALUE('IsExternal',$,IFCBOOLEAN(.T.),$);
#4=IFCPROPERTYSINGLEVALUE('Width',$,IFCLENGTHMEASURE(200.),$);
#5=IFCPROPERTYSET('pset-1',$,'SGPset_Wall',$,(#2,#3,#4));
#6=IFCRELDEFINESBYPROPERTIES('rel-1',$,$,$,(#1),#5);
)";

// Values of every kind in one set; the table requires each of them.
const char* const valueKinds = R"(#1=IFCWALL('wall-1',$,'Values',$,$,$,$,$,.SOLIDWALL.);
#2=IFCPROPERTYSINGLEVALUE('IntZero',$,IFCINTEGER(0),$);
#3=IFCPROPERTYSINGLEVALUE('IntSeven',$,IFCINTEGER(7),$);
#4=IFCPROPERTYSINGLEVALUE('False',$,IFCBOOLEAN(.F.),$);
#5=IFCPROPERTYSINGLEVALUE('RealZero',$,IFCREAL(0.0),$);
#6=IFCPROPERTYSINGLEVALUE('RealThree',$,IFCREAL(3.0),$);
#7=IFCPROPERTYSINGLEVALUE('EmptyText',$,IFCLABEL(''),$);
#8=IFCPROPERTYSINGLEVALUE('DottedText',$,IFCLABEL('.ELEMENT.'),$);
#9=IFCPROPERTYSINGLEVALUE('Unknown',$,IFCLOGICAL(.U.),$);
#10=IFCPROPERTYSINGLEVALUE('NoValue',$,$,$);
#11=IFCPROPERTYSINGLEVALUE('Text',$,IFCTEXT('Gr\X2\00FC\X0\n'),$);
#12=IFCPROPERTYSINGLEVALUE('NegativeZero',$,IFCREAL(-0.0),$);
#13=IFCPROPERTYSINGLEVALUE('Exponent',$,IFCREAL(1.E-20),$);
#14=IFCPROPERTYSINGLEVALUE('Enumeration',$,IFCLABEL(.ELEMENT.),$);
#15=IFCPROPERTYSINGLEVALUE('EnumerationWithoutDots',$,IFCLABEL(.ELEMENT.),$);
#16=IFCPROPERTYSET('pset-1',$,'SGPset_Values',$,(#2,#3,#4,#5,#6,#7,#8,#9,#10,#11,#12,#13,#14,#15));
#17=IFCRELDEFINESBYPROPERTIES('rel-1',$,$,$,(#1),#16);
)";

// The names stand in the same order as the properties of the element, and all are present, so the
// missing-property field stays empty. The missing-value field gets IntZero, RealZero, EmptyText,
// NoValue and NegativeZero: a numeric zero counts as no value. A false boolean, an unknown logical
// and 1.E-20 count as values.
const char* const valueKindsRequired =
    "IfcWall:SOLIDWALL > SGPset_Values: IntZero | IntSeven | False | RealZero | RealThree | EmptyText | "
    "DottedText | Unknown | NoValue | Text | NegativeZero | Exponent | Enumeration | "
    "EnumerationWithoutDots\n";

// Shows which kinds of value are compared. IntSeven holds 7 against an accepted 1 and Unknown
// holds .U. against .T., yet neither is reported. RealThree is reported against "3", since a
// real's text keeps its point ("3."). An enumeration keeps its dots, so ".ELEMENT." matches and
// "ELEMENT" does not. The encoded text is decoded before it is compared with "Grün".
const char* const valueKindsAllowed = "IfcWall:SOLIDWALL > SGPset_Values:IntSeven: 1\n"
                                      "IfcWall:SOLIDWALL > SGPset_Values:RealThree: 3\n"
                                      "IfcWall:SOLIDWALL > SGPset_Values:DottedText: .ELEMENT.\n"
                                      "IfcWall:SOLIDWALL > SGPset_Values:Enumeration: .ELEMENT.\n"
                                      "IfcWall:SOLIDWALL > SGPset_Values:EnumerationWithoutDots: ELEMENT\n"
                                      "IfcWall:SOLIDWALL > SGPset_Values:Unknown: .T.\n"
                                      "IfcWall:SOLIDWALL > SGPset_Values:Text: Grün\n";

// Proxies with the classification chains that count and those that do not.
const char* const proxies = R"(#1=IFCCLASSIFICATION($,$,$,'Pelmora Classification',$,$,$);
#2=IFCCLASSIFICATION($,$,$,'pelmora classification',$,$,$);
#3=IFCCLASSIFICATIONREFERENCE($,'A1','Item',#1,$,$);
#4=IFCCLASSIFICATIONREFERENCE($,'A2','Item',#2,$,$);
#5=IFCCLASSIFICATIONREFERENCE($,'A3','Item',$,$,$);
#6=IFCCLASSIFICATIONREFERENCE($,'A4','Item',#3,$,$);
#10=IFCBUILDINGELEMENTPROXY('proxy-classified',$,'Classified',$,$,$,$,$,.ELEMENT.);
#11=IFCBUILDINGELEMENTPROXY('proxy-other-case',$,'Other case',$,$,$,$,$,.ELEMENT.);
#12=IFCBUILDINGELEMENTPROXY('proxy-no-source',$,'No source',$,$,$,$,$,.ELEMENT.);
#13=IFCBUILDINGELEMENTPROXY('proxy-ref-of-ref',$,'Reference of a reference',$,$,$,$,$,.ELEMENT.);
#14=IFCBUILDINGELEMENTPROXY('proxy-direct',$,'System attached directly',$,$,$,$,$,.ELEMENT.);
#15=IFCBUILDINGELEMENTPROXY('proxy-none',$,'None',$,$,$,$,$,$);
#16=IFCBUILDINGELEMENTPROXY('proxy-second',$,'Counting relation second',$,$,$,$,$,.ELEMENT.);
#20=IFCRELASSOCIATESCLASSIFICATION('rel-1',$,$,$,(#10),#3);
#21=IFCRELASSOCIATESCLASSIFICATION('rel-2',$,$,$,(#11,#16),#4);
#22=IFCRELASSOCIATESCLASSIFICATION('rel-3',$,$,$,(#12),#5);
#23=IFCRELASSOCIATESCLASSIFICATION('rel-4',$,$,$,(#13),#6);
#24=IFCRELASSOCIATESCLASSIFICATION('rel-5',$,$,$,(#14),#1);
#25=IFCWALL('wall-unclassified',$,'Walls need no classification',$,$,$,$,$,.SOLIDWALL.);
#26=IFCRELASSOCIATESCLASSIFICATION('rel-6',$,$,$,(#16),#3);
)";

// Products come first, then distribution systems, then building systems, whatever their order in
// the file. A required name is used up by one property: the wall that must have p twice and has it
// once is reported as missing p, and an extra empty p beyond the single required one is ignored.
// Integers outside the 32-bit range count as missing values, so 2147483648 and -2147483649 are
// reported while 2147483647 and -2147483648 are not. A line break in a name becomes a space, and
// names with commas or quotes are quoted.
const PhaseCase phaseCases[] = {
    {"WorkedExample",
     "IfcWall:SOLIDWALL > SGPset_Wall: FireRating | IsExternal | AcousticRating\n"
     "IfcWall:SOLIDWALL > Pset_WallCommon: LoadBearing\n",
     "IfcWall:SOLIDWALL > SGPset_Wall:FireRating: 1 HR | 2 HR\n", wallOfTheExample,
     "wall-1,Wall "
     "1,IfcWall,SGPset_Wall:AcousticRating;>Pset_WallCommon:LoadBearing,,SGPset_Wall:FireRating,0,0\n"},
    {"ValueKinds", valueKindsRequired, valueKindsAllowed, valueKinds,
     "wall-1,Values,IfcWall,,SGPset_Values:IntZero;RealZero;EmptyText;NoValue;NegativeZero,"
     "SGPset_Values:RealThree;EnumerationWithoutDots,0,0\n"},
    {"NoFindingsGiveAnEmptyFile", "IfcWall:SOLIDWALL > SGPset_Wall: IsExternal\n", "", wallOfTheExample, ""},
    {"NotDefinedIsLookedUpAsNA", "IfcWall:NOTDEFINED > S: never\nIfcWall:N.A > S: p\n", "",
     "#1=IFCWALL('wall-1',$,'W',$,$,$,$,$,.NOTDEFINED.);\n", "wall-1,W,IfcWall,S:p,,,0,0\n"},
    {"UserDefinedUsesTheObjectType", "IfcWall:Curtain > S: curtain\nIfcWall:N.A > S: other\n", "",
     "#1=IFCWALL('wall-curtain',$,'A',$,'Curtain',$,$,$,.USERDEFINED.);\n"
     "#2=IFCWALL('wall-custom',$,'B',$,'Custom',$,$,$,.USERDEFINED.);\n"
     "#3=IFCWALL('wall-no-object-type',$,'C',$,$,$,$,$,.USERDEFINED.);\n",
     "wall-curtain,A,IfcWall,S:curtain,,,0,0\nwall-custom,B,IfcWall,S:other,,,0,0\n"},
    {"UnsetPredefinedTypeIsNotChecked", "IfcWall:N.A > S: p\nIfcWall: > S: p\n", "",
     "#1=IFCWALL('wall-1',$,'W',$,$,$,$,$,$);\n", ""},
    {"EntityWithoutPredefinedTypeIsPassedOver", "IfcAnnotation:N.A > S: p\n", "",
     "#1=IFCANNOTATION('annotation-1',$,'A',$,$,$,$);\n", ""},
    {"TypeWithoutMappingEntryIsPassedOver", "IfcWall:PARTITIONING > S: p\n", "",
     "#1=IFCWALL('wall-1',$,'W',$,$,$,$,$,.SOLIDWALL.);\n", ""},
    {"SiteNeedsBothTableEntries", "IfcSite:N.A > SGPset_Site: LandLotNumber\n", "",
     "#1=IFCSITE('site-1',$,'Site',$,$,$,$,$,$,$,$,$,$,$);\n", ""},
    {"SiteWithBothEntriesIsChecked", "IfcSite:N.A > SGPset_Site: LandLotNumber | ProjectType\n",
     "IfcSite:N.A > SGPset_Site:ProjectType: NEW\n",
     "#1=IFCSITE('site-1',$,'Site',$,$,$,$,$,$,$,$,$,$,$);\n"
     "#2=IFCPROPERTYSINGLEVALUE('ProjectType',$,IFCLABEL('OLD'),$);\n"
     "#3=IFCPROPERTYSET('pset-1',$,'SGPset_Site',$,(#2));\n"
     "#4=IFCRELDEFINESBYPROPERTIES('rel-1',$,$,$,(#1),#3);\n",
     "site-1,Site,IfcSite,SGPset_Site:LandLotNumber,,SGPset_Site:ProjectType,0,0\n"},
    {"ProxyClassification", "", "", proxies,
     "proxy-other-case,Other case,IfcBuildingElementProxy,,,,0,0\n"
     "proxy-no-source,No source,IfcBuildingElementProxy,,,,0,0\n"
     "proxy-ref-of-ref,Reference of a reference,IfcBuildingElementProxy,,,,0,0\n"
     "proxy-direct,System attached directly,IfcBuildingElementProxy,,,,0,0\n"
     "proxy-none,None,IfcBuildingElementProxy,,,,0,0\n"},
    {"ClassifiedProxyIsCheckedAndUnclassifiedOneOnlyReported",
     "IfcBuildingElementProxy:ELEMENT > SGPset_Proxy: Material\n", "",
     "#1=IFCCLASSIFICATION($,$,$,'Pelmora Classification',$,$,$);\n"
     "#2=IFCCLASSIFICATIONREFERENCE($,'A1','Item',#1,$,$);\n"
     "#3=IFCBUILDINGELEMENTPROXY('proxy-classified',$,'P1',$,$,$,$,$,.ELEMENT.);\n"
     "#4=IFCBUILDINGELEMENTPROXY('proxy-unclassified',$,'P2',$,$,$,$,$,.ELEMENT.);\n"
     "#5=IFCRELASSOCIATESCLASSIFICATION('rel-1',$,$,$,(#3),#2);\n",
     "proxy-classified,P1,IfcBuildingElementProxy,SGPset_Proxy:Material,,,0,0\n"
     "proxy-unclassified,P2,IfcBuildingElementProxy,,,,0,0\n"},
    {"SetNamesAreTrimmedPropertyNamesAreNot",
     "IfcWall:SOLIDWALL > SGPset_Wall: FireRating | IsExternal\nIfcWall:SOLIDWALL > Custom_Wall: Any\n", "",
     "#1=IFCWALL('wall-1',$,'W',$,$,$,$,$,.SOLIDWALL.);\n"
     "#2=IFCPROPERTYSINGLEVALUE('FireRating ',$,IFCLABEL('1 HR'),$);\n"
     "#3=IFCPROPERTYSINGLEVALUE('IsExternal',$,IFCBOOLEAN(.T.),$);\n"
     "#4=IFCPROPERTYSET('pset-1',$,'  SGPset_Wall ',$,(#2,#3));\n"
     "#5=IFCPROPERTYSINGLEVALUE('Any',$,IFCLABEL('x'),$);\n"
     "#6=IFCPROPERTYSET('pset-2',$,'Custom_Wall',$,(#5));\n"
     "#7=IFCRELDEFINESBYPROPERTIES('rel-1',$,$,$,(#1),#4);\n"
     "#8=IFCRELDEFINESBYPROPERTIES('rel-2',$,$,$,(#1),#6);\n",
     "wall-1,W,IfcWall,SGPset_Wall:FireRating;>Custom_Wall:Any,,,0,0\n"},
    {"RepeatedNamesAndSets", "IfcWall:SOLIDWALL > Pset_S: p | q\nIfcWall:PARTITIONING > Pset_S: p | p\n", "",
     "#1=IFCWALL('wall-1',$,'W',$,$,$,$,$,.SOLIDWALL.);\n"
     "#2=IFCPROPERTYSINGLEVALUE('p',$,IFCLABEL('first'),$);\n"
     "#3=IFCPROPERTYSINGLEVALUE('p',$,IFCLABEL(''),$);\n"
     "#4=IFCPROPERTYSET('pset-1',$,'Pset_S',$,(#2,#3));\n"
     "#5=IFCPROPERTYSINGLEVALUE('q',$,IFCLABEL(''),$);\n"
     "#6=IFCPROPERTYSET('pset-2',$,'Pset_S',$,(#5));\n"
     "#7=IFCRELDEFINESBYPROPERTIES('rel-1',$,$,$,(#1),#4);\n"
     "#8=IFCRELDEFINESBYPROPERTIES('rel-2',$,$,$,(#1),#6);\n"
     "#9=IFCWALL('wall-2',$,'W2',$,$,$,$,$,.PARTITIONING.);\n"
     "#10=IFCPROPERTYSINGLEVALUE('p',$,IFCLABEL('x'),$);\n"
     "#11=IFCPROPERTYSET('pset-3',$,'Pset_S',$,(#10));\n"
     "#12=IFCRELDEFINESBYPROPERTIES('rel-3',$,$,$,(#9),#11);\n",
     "wall-1,W,IfcWall,Pset_S:q,Pset_S:q,,0,0\nwall-2,W2,IfcWall,Pset_S:p,,,0,0\n"},
    {"OtherPropertyKindsCountAsPresent", "IfcWall:SOLIDWALL > Pset_S: Kind\n",
     "IfcWall:SOLIDWALL > Pset_S:Kind: A\n",
     "#1=IFCWALL('wall-1',$,'W',$,$,$,$,$,.SOLIDWALL.);\n"
     "#2=IFCPROPERTYENUMERATEDVALUE('Kind',$,(IFCLABEL('Z')),$);\n"
     "#3=IFCPROPERTYSET('pset-1',$,'Pset_S',$,(#2));\n"
     "#4=IFCRELDEFINESBYPROPERTIES('rel-1',$,$,$,(#1),#3);\n",
     ""},
    {"ElementWithoutPropertySets", "IfcWall:SOLIDWALL > B: q\nIfcWall:SOLIDWALL > A: p | r\n", "",
     "#1=IFCWALL('wall-1',$,$,$,$,$,$,$,.SOLIDWALL.);\n", "wall-1,,IfcWall,B:q;>A:p;r,,,0,0\n"},
    {"SystemsNeedBothTableEntriesAndComeAfterProducts",
     "IfcDistributionSystem:WATERSUPPLY > S: p\nIfcDistributionSystem:DRAINAGE > S: p\n"
     "IfcBuildingSystem:LOADBEARING > S: p\nIfcWall:SOLIDWALL > S: p\n",
     "IfcBuildingSystem:LOADBEARING > S:p: x\nIfcDistributionSystem:DRAINAGE > S:p: x\n",
     "#1=IFCBUILDINGSYSTEM('building-system',$,'Frame',$,$,.LOADBEARING.,$);\n"
     "#2=IFCDISTRIBUTIONSYSTEM('no-allowed-entry',$,'Water',$,$,$,.WATERSUPPLY.);\n"
     "#3=IFCDISTRIBUTIONSYSTEM('with-both',$,'Drain',$,$,$,.DRAINAGE.);\n"
     "#4=IFCDISTRIBUTIONSYSTEM('not-defined',$,'Other',$,$,$,.NOTDEFINED.);\n"
     "#5=IFCWALL('wall-1',$,'W',$,$,$,$,$,.SOLIDWALL.);\n",
     "wall-1,W,IfcWall,S:p,,,0,0\nwith-both,Drain,IfcDistributionSystem,S:p,,,0,0\n"
     "building-system,Frame,IfcBuildingSystem,S:p,,,0,0\n"},
    {"NADesignatorWithoutEntryLeavesNoRecord", "", "", "#1=IFCWALL('wall-1',$,'W',$,$,$,$,$,.NOTDEFINED.);\n",
     ""},
    {"NamesWithCommasAndLineBreaks", "IfcWall:SOLIDWALL > S: p\n", "",
     "#1=IFCWALL('wall-1',$,'Radst\\X2\\00E4\\X0\\nder - 04:3000, 5 "
     "R\\X2\\00E4\\X0\\der',$,$,$,$,$,.SOLIDWALL.);\n"
     "#2=IFCWALL('wall-2',$,'\"Quoted\" name',$,$,$,$,$,.SOLIDWALL.);\n"
     "#3=IFCWALL('wall-3',$,'two\\X\\0Alines',$,$,$,$,$,.SOLIDWALL.);\n",
     "wall-1,\"Radständer - 04:3000, 5 Räder\",IfcWall,S:p,,,0,0\n"
     "wall-2,\"\"\"Quoted\"\" name\",IfcWall,S:p,,,0,0\n"
     "wall-3,two lines,IfcWall,S:p,,,0,0\n"},
    {"IntegersAreReadAs32BitNumbers",
     "IfcWall:SOLIDWALL > Pset_S: Big | Min | AboveMax | BelowMin | Max | Negative\n", "",
     "#1=IFCWALL('wall-1',$,'W',$,$,$,$,$,.SOLIDWALL.);\n"
     "#2=IFCPROPERTYSINGLEVALUE('Big',$,IFCINTEGER(3000000000),$);\n"
     "#3=IFCPROPERTYSINGLEVALUE('Min',$,IFCINTEGER(-2147483648),$);\n"
     "#4=IFCPROPERTYSINGLEVALUE('AboveMax',$,IFCINTEGER(2147483648),$);\n"
     "#5=IFCPROPERTYSINGLEVALUE('BelowMin',$,IFCINTEGER(-2147483649),$);\n"
     "#6=IFCPROPERTYSINGLEVALUE('Max',$,IFCINTEGER(2147483647),$);\n"
     "#7=IFCPROPERTYSINGLEVALUE('Negative',$,IFCINTEGER(-3),$);\n"
     "#8=IFCPROPERTYSET('pset-1',$,'Pset_S',$,(#2,#3,#4,#5,#6,#7));\n"
     "#9=IFCRELDEFINESBYPROPERTIES('rel-1',$,$,$,(#1),#8);\n",
     "wall-1,W,IfcWall,,Pset_S:Big;AboveMax;BelowMin,,0,0\n"},
    // The findings of a set met again join the group of its first findings.
    {"FindingsOfASetMetAgain", "IfcWall:SOLIDWALL > Pset_A: p | q\nIfcWall:SOLIDWALL > Pset_B: r\n",
     "IfcWall:SOLIDWALL > Pset_A:p: ok\n",
     "#1=IFCWALL('wall-1',$,'W',$,$,$,$,$,.SOLIDWALL.);\n"
     "#2=IFCPROPERTYSINGLEVALUE('p',$,IFCLABEL(''),$);\n"
     "#3=IFCPROPERTYSET('pset-1',$,'Pset_A',$,(#2));\n"
     "#4=IFCPROPERTYSINGLEVALUE('r',$,IFCLABEL(''),$);\n"
     "#5=IFCPROPERTYSET('pset-2',$,'Pset_B',$,(#4));\n"
     "#6=IFCPROPERTYSINGLEVALUE('q',$,IFCLABEL(''),$);\n"
     "#7=IFCPROPERTYSINGLEVALUE('p',$,IFCLABEL('bad'),$);\n"
     "#8=IFCPROPERTYSET('pset-3',$,'Pset_A',$,(#6,#7));\n"
     "#9=IFCRELDEFINESBYPROPERTIES('rel-1',$,$,$,(#1),#3);\n"
     "#10=IFCRELDEFINESBYPROPERTIES('rel-2',$,$,$,(#1),#5);\n"
     "#11=IFCRELDEFINESBYPROPERTIES('rel-3',$,$,$,(#1),#8);\n",
     "wall-1,W,IfcWall,Pset_A:q,Pset_A:p;q;>Pset_B:r,Pset_A:p,0,0\n"},
};

// The case name becomes part of the test name, so it must be unique within its suite and hold just
// letters, digits or underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Cases, IfcPhase, ::testing::ValuesIn(phaseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Value texts against accepted values: strings holding parentheses, quotes or a zero byte, and reals,
// whose text is compared as the file's notation writes it.
const char* const valueTexts = R"(#1=IFCWALL('wall-1',$,'Texts',$,$,$,$,$,.SOLIDWALL.);
#2=IFCPROPERTYSINGLEVALUE('Open',$,IFCLABEL('(x'),$);
#3=IFCPROPERTYSINGLEVALUE('Closed',$,IFCLABEL('a(b)'),$);
#4=IFCPROPERTYSINGLEVALUE('Quote',$,IFCLABEL('it''s'),$);
#5=IFCPROPERTYSINGLEVALUE('Zero',$,IFCLABEL('ab\X\00cd'),$);
#6=IFCPROPERTYSINGLEVALUE('ZeroAfterParenthesis',$,IFCLABEL('a)b\X\00c'),$);
#7=IFCPROPERTYSINGLEVALUE('ZeroAfterQuote',$,IFCLABEL('it''s\X\00'),$);
#8=IFCPROPERTYSINGLEVALUE('Real',$,IFCREAL(2.5),$);
#9=IFCPROPERTYSINGLEVALUE('RealWhole',$,IFCREAL(2.),$);
#10=IFCPROPERTYSINGLEVALUE('Tiny',$,IFCREAL(1.E-320),$);
#11=IFCPROPERTYSINGLEVALUE('Large',$,IFCREAL(1.5E20),$);
#12=IFCPROPERTYSET('pset-1',$,'SGPset_Texts',$,(#2,#3,#4,#5,#6,#7,#8,#9,#10,#11));
#13=IFCRELDEFINESBYPROPERTIES('rel-1',$,$,$,(#1),#12);
)";

// Each property has one accepted text, so a name in the last finding field means that its text
// differed. The real 2. is written "2." and does not match "2", while 2.5 and 1.5E20 match as
// written. 1.E-320 does not match "0." and is not taken for a missing value either. 'ab', a zero
// byte and 'cd' matches "ab", but the texts that hold a parenthesis or quote before their zero
// byte do not match their shortened forms.
const PhaseCase valueTextCases[] = {
    {"AcceptedTexts",
     "IfcWall:SOLIDWALL > SGPset_Texts: Open | Closed | Quote | Zero | ZeroAfterParenthesis | "
     "ZeroAfterQuote | Real | RealWhole | Tiny | Large\n",
     "IfcWall:SOLIDWALL > SGPset_Texts:Open: (x\n"
     "IfcWall:SOLIDWALL > SGPset_Texts:Closed: a(b)\n"
     "IfcWall:SOLIDWALL > SGPset_Texts:Quote: it's\n"
     "IfcWall:SOLIDWALL > SGPset_Texts:Zero: ab\n"
     "IfcWall:SOLIDWALL > SGPset_Texts:ZeroAfterParenthesis: a)b\n"
     "IfcWall:SOLIDWALL > SGPset_Texts:ZeroAfterQuote: it's\n"
     "IfcWall:SOLIDWALL > SGPset_Texts:Real: 2.5\n"
     "IfcWall:SOLIDWALL > SGPset_Texts:RealWhole: 2\n"
     "IfcWall:SOLIDWALL > SGPset_Texts:Tiny: 0.\n"
     "IfcWall:SOLIDWALL > SGPset_Texts:Large: 1.5E20\n",
     valueTexts,
     "wall-1,Texts,IfcWall,,,SGPset_Texts:ZeroAfterParenthesis;ZeroAfterQuote;RealWhole;Tiny,0,0\n"},
};

INSTANTIATE_TEST_SUITE_P(ValueTexts, IfcPhase, ::testing::ValuesIn(valueTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Long lists of required names and accepted values behave as short ones: names matched in list
// order (a name listed twice needs two properties), values compared exactly.
TEST(IfcPhaseFile, LongListsOfRequiredNamesAndAcceptedValues) {
    // Both lists start as unfinished table lines; the loop appends p0 to p19 and v0 to v19, enough
    // entries to go well beyond the short lists of the cases above.
    std::string required = "IfcWall:SOLIDWALL > Pset_Long: ";
    std::string accepted = "IfcWall:SOLIDWALL > Pset_Long:p3: ";
    for (int i = 0; i < 20; ++i) {
        required += (i == 0 ? "p" : " | p") + std::to_string(i);
        accepted += (i == 0 ? "v" : " | v") + std::to_string(i);
    }
    // The second p3 makes 21 required names, of which two ask for a property called p3.
    required += " | p3\n";
    // Gives p5 the same accepted values as p3 by copying the part of the line behind its ": ". The
    // right side is built completely before it is appended, so the copy holds "v0 | v1 | ... |
    // v19" without the line break that is added in front.
    accepted += "\nIfcWall:SOLIDWALL > Pset_Long:p5: " + accepted.substr(accepted.find(": ", 25) + 2) + "\n";
    // The wall has p0 to p9 except p1, p3 twice (v25 first: not accepted, then v7), and p5 = v19.
    std::string data = "#1=IFCWALL('wall-1',$,'W',$,$,$,$,$,.SOLIDWALL.);\n";
    std::string refs;
    // Property numbers start at 10 to stay clear of #1, #2 and #3, which the wall, the set and the
    // relation use.
    int id = 10;
    // Writes one property and notes its reference for the set. The number is used in the instance
    // first and raised only when the reference is added, so both name the same instance.
    auto property = [&](const std::string& name, const std::string& value) {
        data += "#" + std::to_string(id) + "=IFCPROPERTYSINGLEVALUE('" + name + "',$,IFCLABEL('" + value +
                "'),$);\n";
        refs += (refs.empty() ? "#" : ",#") + std::to_string(id++);
    };
    for (int i = 0; i < 10; ++i) {
        if (i == 1)
            continue;
        // p5 gets the last accepted value, which a comparison that stopped early would miss. The
        // "x" of the other properties is not compared, because they have no entry in the accepted
        // values.
        property("p" + std::to_string(i), i == 3 ? "v25" : i == 5 ? "v19" : "x");
    }
    // This second p3 meets the second listing of the name, so p3 isn't reported as missing, and
    // its v7 is accepted.
    property("p3", "v7");
    data += "#2=IFCPROPERTYSET('pset-1',$,'Pset_Long',$,(" + refs + "));\n";
    data += "#3=IFCRELDEFINESBYPROPERTIES('rel-1',$,$,$,(#1),#2);\n";
    const PhaseRun run = runPhase(ifc4(data), required, accepted);
    EXPECT_EQ(run.result, IfcPhaseResult::Completed);
    // Missing are p1, skipped by the loop, and p10 to p19, which were never made. p3 stands once
    // in the last field, for its v25 alone.
    EXPECT_EQ(run.resultFile,
              "wall-1,W,IfcWall,Pset_Long:p1;p10;p11;p12;p13;p14;p15;p16;p17;p18;p19,,Pset_Long:p3,0,0\n");
}

// Names and values beyond ASCII compare as host strings, and a zero byte ends a name read from the file,
// in short lists as in long ones.
TEST(IfcPhaseFile, TextsBeyondAsciiInShortAndLongLists) {
    // Near misses are placed on purpose: 'Grun' and 'Räder' are not required, so their empty
    // values must go unreported, which they would not if letters were compared without their
    // accents. The property whose name continues after a zero byte has to be found as "ab".
    const std::string data =
        "#1=IFCWALL('wall-1',$,'W',$,$,$,$,$,.SOLIDWALL.);\n"
        "#2=IFCPROPERTYSINGLEVALUE('Gr\\X2\\00FC\\X0\\n',$,IFCLABEL('Gr\\X2\\00FC\\X0\\n'),$);\n"
        "#3=IFCPROPERTYSINGLEVALUE('Grun',$,IFCLABEL(''),$);\n"
        "#4=IFCPROPERTYSINGLEVALUE('R\\X2\\00E4\\X0\\der',$,IFCLABEL(''),$);\n"
        "#5=IFCPROPERTYSINGLEVALUE('ab\\X\\00cd',$,IFCLABEL('Grun'),$);\n"
        "#6=IFCPROPERTYSINGLEVALUE('Gr\\X2\\00FC\\X0\\n',$,IFCLABEL(''),$);\n"
        "#7=IFCPROPERTYSINGLEVALUE('R\\X2\\00E4\\X0\\der2',$,IFCLABEL('Gr\\X2\\00FC\\X0\\n'),$);\n"
        "#8=IFCPROPERTYSINGLEVALUE('Rader',$,IFCLABEL('Caf\\X2\\00E9\\X0\\'),$);\n"
        "#9=IFCPROPERTYSET('pset-1',$,'Pset_T',$,(#2,#3,#4,#5,#6,#7,#8));\n"
        "#10=IFCRELDEFINESBYPROPERTIES('rel-1',$,$,$,(#1),#9);\n";
    // Runs the same element with short lists and with 16 added names and values, so that the
    // required list grows from 5 to 21 names and each accepted list from 2 to 18 values. The
    // findings on the real names must not change.
    for (const int padding : {0, 16}) {
        SCOPED_TRACE(padding);
        std::string names = "Grün | Rader | ab | Grün | Räder2", values, missing;
        for (int i = 0; i < padding; ++i) {
            names += " | f" + std::to_string(i);
            values += " | v" + std::to_string(i);
            // The added names have no property in the file, so they are precisely the missing
            // ones. The set name stands before the first of them only; with no padding the field
            // stays empty.
            missing += (i == 0 ? "Pset_T:f" : ";f") + std::to_string(i);
        }
        std::string allowed;
        for (const char* entry :
             {"Grün: Grün | zz", "ab: x | Grün", "Räder2: Grün | zz", "Rader: Grün | Cafe"}) {
            allowed += "IfcWall:SOLIDWALL > Pset_T:";
            allowed += entry;
            allowed += values;
            allowed += '\n';
        }
        const PhaseRun run = runPhase(ifc4(data), "IfcWall:SOLIDWALL > Pset_T: " + names + "\n", allowed);
        EXPECT_EQ(run.result, IfcPhaseResult::Completed);
        // The first Grün has its accepted value; the second, empty one satisfies the repeated name
        // but is reported as having no value. 'Grun' is not "Grün" and 'Café' is not "Cafe", so ab
        // and Rader are reported, in the order of the file's properties and not of the required
        // list, where Rader comes first.
        EXPECT_EQ(run.resultFile, "wall-1,W,IfcWall," + missing + ",Pset_T:Grün,Pset_T:ab;Rader,0,0\n");
    }
}

// A table made without the workbook may list a set without names: an element that lacks the set is
// reported with the set alone.
TEST(IfcPhaseFile, SetWithoutRequiredNames) {
    TempDir dir;
    writeFile(dir.file("ZOROR.ifc"), ifc4("#1=IFCWALL('wall-1',$,'W',$,$,$,$,$,.SOLIDWALL.);\n"));
    RequiredPropertyTable required = tableFrom("IfcWall:SOLIDWALL > Pset_A: p\n");
    // Added directly because the text form gives every set at least one item.
    required.GetPtr("IfcWall:SOLIDWALL")->Add("Pset_Empty", KV::Array<KV::UniString>());
    const AllowedValueTable allowed;
    EXPECT_EQ(runIfcPhase(dir.file("ZOROR.ifc").string(), required, allowed,
                          dir.file("SentrelResult.csv").string()),
              IfcPhaseResult::Completed);
    // A set without names adds ">Pset_Empty:" and no ";" before it, unlike the ";>" between two
    // sets that both have names. Code that reads the field has to cope with both forms.
    EXPECT_EQ(readFile(dir.file("SentrelResult.csv")), "wall-1,W,IfcWall,Pset_A:p>Pset_Empty:,,,0,0\n");
}

TEST(IfcPhaseFile, OtherSchemaGivesAnEmptyResultFile) {
    const PhaseRun run =
        runPhase(ifc4("#1=IFCWALL('wall-1',$,'W',$,$,$,$,$);\n", "IFC2X3"), "IfcWall:N.A > S: p\n", "");
    EXPECT_EQ(run.result, IfcPhaseResult::Completed);
    EXPECT_TRUE(run.resultFileExists);
    EXPECT_EQ(run.resultFile, "");
}

TEST(IfcPhaseFile, UnreadableFilesDoNotTouchTheResultFile) {
    // Three ways of being unreadable from the start: no content, text that is no exchange file,
    // and a header that breaks off.
    const std::string texts[] = {"", "not an IFC file", "ISO-10303-21;\nHEADER;\n"};
    for (const std::string& text : texts) {
        const PhaseRun run = runPhase(text, "IfcWall:N.A > S: p\n", "");
        EXPECT_EQ(run.result, IfcPhaseResult::ReadFailed) << text;
        // No file at all is expected here, in contrast to the empty file of a completed run
        // without findings.
        EXPECT_FALSE(run.resultFileExists) << text;
    }
}

// Instances are read when first used, so a broken one can end the run after records were written: the
// result file of the previous run stays as it was.
TEST(IfcPhaseFile, ReaderFailureDuringTheChecksKeepsThePreviousResultFile) {
    // In both texts the first wall is sound and lacks its set, so it has a finding. The first text
    // then breaks inside the second wall; in the second text the relation of the other wall names
    // #99, which does not exist, so the failure comes when that reference is followed.
    const std::string texts[] = {
        ifc4("#1=IFCWALL('w1',$,'W1',$,$,$,$,$,.SOLIDWALL.);\n#2=IFCWALL('w2',$,;\n"),
        ifc4(
            "#1=IFCWALL('w1',$,'W1',$,$,$,$,$,.SOLIDWALL.);\n#5=IFCWALL('w2',$,'W2',$,$,$,$,$,.SOLIDWALL.);\n"
            "#6=IFCRELDEFINESBYPROPERTIES('r',$,$,$,(#5),#99);\n"),
    };
    for (const std::string& text : texts) {
        TempDir dir;
        writeFile(dir.file("ZOROR.ifc"), text);
        // The earlier record has its hidden flag set, so a file that was rewritten, even with the
        // same element, would be noticed.
        writeFile(dir.file("SentrelResult.csv"), "earlier,run,IfcWall,Pset_S:p,,,1,0\n");
        const RequiredPropertyTable required = tableFrom("IfcWall:SOLIDWALL > Pset_S: p\n");
        const AllowedValueTable allowed;
        EXPECT_EQ(runIfcPhase(dir.file("ZOROR.ifc").string(), required, allowed,
                              dir.file("SentrelResult.csv").string()),
                  IfcPhaseResult::ReadFailed)
            << text;
        EXPECT_EQ(readFile(dir.file("SentrelResult.csv")), "earlier,run,IfcWall,Pset_S:p,,,1,0\n");
        // The two entries are the IFC file and the earlier result file. A third would be a partly
        // written sibling left behind.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << "a file was left";
    }
}

TEST(IfcPhaseFile, MissingFileFails) {
    TempDir dir;
    const RequiredPropertyTable required;
    const AllowedValueTable allowed;
    EXPECT_EQ(runIfcPhase(dir.file("missing.ifc").string(), required, allowed, dir.file("out.csv").string()),
              IfcPhaseResult::ReadFailed);
    // A run that can't read its input must not create the result file.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.csv")));
}

// Walls without their property set: one record each, about 40 bytes a line.
std::string walls(int count) {
    // Each wall has its own number and GlobalId and no property set, so a required set yields
    // exactly one record per wall, which makes the size of the result easy to steer by the count.
    std::string data;
    for (int n = 1; n <= count; ++n)
        data += "#" + std::to_string(n) + "=IFCWALL('wall-" + std::to_string(n) + "',$,'Wall " +
                std::to_string(n) + "',$,$,$,$,$,.SOLIDWALL.);\n";
    return data;
}

// Records that cannot all be written and closed end the phase as a write failure with the system's
// reason; the previous result file stays as it was and nothing partial is left beside it.
TEST(IfcPhaseFile, RecordsThatCannotAllBeWrittenLeaveThePreviousResultFile) {
    const std::string previous = "earlier,run,IfcWall,Pset_S:p,,,1,0\n";
    const RequiredPropertyTable required = tableFrom("IfcWall:SOLIDWALL > S: p\n");
    const AllowedValueTable allowed;
    std::string full; // the records of the 3,000 walls, from a run that can write them
    {
        // This folder lives only in the inner block; the text it produced is kept as the reference
        // for the runs below.
        TempDir dir;
        writeFile(dir.file("ZOROR.ifc"), ifc4(walls(3000)));
        // Stops here on failure, since the limits below are derived from the size of this result
        // and would mean nothing without it.
        ASSERT_EQ(runIfcPhase(dir.file("ZOROR.ifc").string(), required, allowed,
                              dir.file("SentrelResult.csv").string()),
                  IfcPhaseResult::Completed);
        full = readFile(dir.file("SentrelResult.csv"));
        ASSERT_EQ(lines(full).size(), 3000u);
    }

    struct Case {
        const char* name;
        std::function<void(const TempDir&)> prepare; // sets the scene in the work folder
        // Without a value there is no limit. Zero is a real limit: the very first byte already
        // fails.
        std::optional<std::size_t> writeLimit;       // bytes that reach the disk before it is full
        const char* reason;
        bool previousFile; // the previous result file is there (else the place holds a folder or nothing)
    };
    const std::size_t size = full.size();
    // The 3,000 records make 111,786 bytes. The second limit, 14,859 bytes, falls inside the
    // record of wall 419: 418 whole records take 14,832 bytes, and 27 more bytes fit. The third
    // leaves out just the final byte, so the failure appears at the very end, when everything else
    // has been written.
    const Case cases[] = {
        {"DiskFullAtOnce", {}, 0, "No space left on device", true},
        {"DiskFullInTheFirstBuffer", {}, 362 * 41 + 17, "No space left on device", true},
        {"DiskFullBeforeTheLastByte", {}, size - 1, "No space left on device", true},
        {"FolderInThePlaceOfTheFile",
         [](const TempDir& dir) {
             std::filesystem::create_directory(dir.file("SentrelResult.csv"));
             // With a file inside, the folder is not empty, so the check afterwards can show that
             // its content was left alone.
             writeFile(dir.file("SentrelResult.csv") / "inside", "kept");
         },
         {},
         "Is a directory",
         false},
        {"SiblingCannotBeCreated",
         [](const TempDir& dir) { std::filesystem::create_directory(dir.file("SentrelResult.csv.part")); },
         {},
         "SentrelResult.csv.part: Is a directory",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir.file("ZOROR.ifc"), ifc4(walls(3000)));
        if (c.previousFile)
            writeFile(dir.file("SentrelResult.csv"), previous);
        // The disk-full cases have no preparation, and calling an empty std::function throws.
        if (c.prepare)
            c.prepare(dir);
        // Counted after the scene is set, so that a folder made by the preparation belongs to the
        // expected number and only something added by the run changes it.
        const auto before = std::distance(std::filesystem::directory_iterator(dir.path()), {});
        // The limit is set on the class and not on one writer, because the phase makes its writer
        // itself. It stays in force until it is changed.
        ResultFileWriter::setWriteLimitForTests(c.writeLimit);
        std::string reason;
        const IfcPhaseResult result = runIfcPhase(dir.file("ZOROR.ifc").string(), required, allowed,
                                                  dir.file("SentrelResult.csv").string(), &reason);
        // Lifted straight after the run, before the checks, so that later runs in the same process
        // are not limited too.
        ResultFileWriter::setWriteLimitForTests(std::nullopt);
        EXPECT_EQ(result, IfcPhaseResult::WriteFailed);
        // The reason is the system's message; when the sibling could not be created, the name of
        // that file stands in front of it.
        EXPECT_EQ(reason, c.reason);
        // When a folder occupies the place, there is no earlier file to compare, so its inner file
        // is checked instead.
        if (c.previousFile)
            EXPECT_EQ(readFile(dir.file("SentrelResult.csv")), previous);
        else
            EXPECT_EQ(readFile(dir.file("SentrelResult.csv") / "inside"), "kept");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), before)
            << "a file was left";
    }

    // A disk with room for exactly the records: the run completes.
    TempDir dir;
    writeFile(dir.file("ZOROR.ifc"), ifc4(walls(3000)));
    // Tests the edge from the other side: size - 1 fails above, while a limit equal to the size
    // must let the last byte through.
    ResultFileWriter::setWriteLimitForTests(size);
    const IfcPhaseResult result = runIfcPhase(dir.file("ZOROR.ifc").string(), required, allowed,
                                              dir.file("SentrelResult.csv").string());
    ResultFileWriter::setWriteLimitForTests(std::nullopt);
    EXPECT_EQ(result, IfcPhaseResult::Completed);
    EXPECT_EQ(readFile(dir.file("SentrelResult.csv")), full);
}

TEST(IfcPhaseFile, ResultFileInAFolderThatDoesNotExistIsAWriteFailure) {
    TempDir dir;
    writeFile(dir.file("ZOROR.ifc"), ifc4(wallOfTheExample));
    const RequiredPropertyTable required = tableFrom("IfcWall:SOLIDWALL > S: p\n");
    const AllowedValueTable allowed;
    std::string reason;
    EXPECT_EQ(runIfcPhase(dir.file("ZOROR.ifc").string(), required, allowed,
                          (dir.path() / "no-such-folder" / "SentrelResult.csv").string(), &reason),
              IfcPhaseResult::WriteFailed);
    // The sibling is the first file to be created, so the reason names it, with its file name and
    // not the whole path. The phase does not create the missing folder.
    EXPECT_EQ(reason, "SentrelResult.csv.part: No such file or directory");
}

TEST(IfcPhaseFile, ExistingResultFileIsEmptiedAndWrittenAnew) {
    TempDir dir;
    writeFile(dir.file("ZOROR.ifc"), ifc4(wallOfTheExample));
    // Two records with flags set, one of them for an element that the new file does not contain,
    // so a run that appended or carried flags over would be seen.
    writeFile(dir.file("SentrelResult.csv"), "old,record,IfcWall,,,,1,1\nanother,old,IfcSlab,,,,1,0\n");
    const RequiredPropertyTable required = tableFrom("IfcWall:SOLIDWALL > S: p\n");
    const AllowedValueTable allowed;
    EXPECT_EQ(runIfcPhase(dir.file("ZOROR.ifc").string(), required, allowed,
                          dir.file("SentrelResult.csv").string()),
              IfcPhaseResult::Completed);
    // The wall has the set SGPset_Wall but not S, hence the missing S:p. Both flags start at 0
    // again.
    EXPECT_EQ(readFile(dir.file("SentrelResult.csv")), "wall-1,Wall 1,IfcWall,S:p,,,0,0\n");
    // After success the sibling is gone as well, leaving the IFC file and the result file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << "a file was left";
}

} // namespace
