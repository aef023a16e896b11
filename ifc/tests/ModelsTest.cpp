// The reader on the real models of the shared data folder: every file opens, and every product's
// property sets and values can be walked the way the validator walks them.
#include <ifcparse/Ifc4.h>
#include <ifcparse/IfcFile.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// One instance is made per model and passed to walk() by reference, so the totals run over the
// products and both kinds of system of that file.
struct Walked {
    std::size_t elements = 0;
    std::size_t sets = 0;
    std::size_t values = 0;
};

// Returns void because the ASSERT_ macros leave the function with a plain return. A fatal failure
// ends the walk of this object only; the caller goes on with the next one.
void walk(Ifc4::IfcObject* e, Walked& w) {
    ++w.elements;
    EXPECT_EQ(e->GlobalId().size(), 22u) << "#" << e->id();
    (void)e->Name();
    try {
        // get() throws for an entity that lacks the attribute, so the catch below is a normal path
        // and not a failure.
        AttributeValue t = e->get("PredefinedType");
        if (!t.isNull()) {
            EXPECT_EQ(t.type(), IfcUtil::Argument_ENUMERATION);
            EXPECT_FALSE(static_cast<std::string>(t).empty());
        }
    } catch (const IfcParse::IfcException&) {
        // entities without that attribute
    }
    for (auto* rel : *e->HasAssociations()) {
        ASSERT_NE(rel, nullptr);
    }
    for (auto* rel : *e->IsDefinedBy()) {
        // The view is built before the class is checked, so construction has to work on any
        // definition's data. HasProperties() is called only after the check.
        IfcEntityInstanceData copy(rel->RelatingPropertyDefinition()->data());
        Ifc4::IfcPropertySet set(copy);
        if (!rel->RelatingPropertyDefinition()->declaration().is(Ifc4::IfcPropertySet::Class())) {
            continue;
        }
        ++w.sets;
        for (auto* prop : *set.HasProperties()) {
            (void)prop->Name();
            if (!prop->declaration().is(Ifc4::IfcPropertySingleValue::Class())) {
                continue;
            }
            Ifc4::IfcValue* nominal = prop->as<Ifc4::IfcPropertySingleValue>()->NominalValue();
            if (nominal == nullptr) {
                continue;
            }
            ++w.values;
            std::ostringstream out;
            // Prints the wrapped value as an argument list, such as ('x'), hence at least the two
            // parentheses.
            nominal->data().toString(out, false, nullptr);
            const std::string s = out.str();
            ASSERT_GE(s.size(), 2u);
            EXPECT_EQ(s.front(), '(');
            EXPECT_EQ(s.back(), ')');
            (void)nominal->data().get_attribute_value(0).type();
        }
    }
}

TEST(IfcModels, EveryModelOpensAndWalks) {
    const fs::path folder = fs::path(QX_SHARED_DIR) / "data" / "ifc";
    if (!fs::is_directory(folder)) {
        GTEST_SKIP() << "no models at " << folder;
    }
    std::size_t ifc4_models = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".ifc") {
            continue;
        }
        SCOPED_TRACE(entry.path().filename().string());
        IfcParse::IfcFile file(entry.path().string());
        ASSERT_TRUE(file.good()) << file.error_message();
        EXPECT_GT(file.size(), 0u);
        // A model in another schema opens but has no schema object. Its typed lists must be empty,
        // and it does not count as walked.
        if (file.schema() == nullptr) {
            EXPECT_TRUE(file.instances_by_type<Ifc4::IfcProduct>()->empty());
            continue;
        }
        ++ifc4_models;
        Walked w;
        for (auto* p : *file.instances_by_type<Ifc4::IfcProduct>()) {
            walk(p, w);
        }
        for (auto* s : *file.instances_by_type<Ifc4::IfcDistributionSystem>()) {
            walk(s, w);
        }
        for (auto* s : *file.instances_by_type<Ifc4::IfcBuildingSystem>()) {
            walk(s, w);
        }
        EXPECT_GT(w.elements, 0u);
    }
    // Without this, a folder holding only models of other schemas would pass with nothing walked.
    EXPECT_GT(ifc4_models, 0u);
}

} // namespace
