// Fuzz target: opens the bytes as an IFC file and walks everything the validator uses.
#include <ifcparse/Ifc4.h>
#include <ifcparse/IfcFile.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace {

// Reads a value through the conversion that fits its kind, since a conversion to another kind
// throws. Kinds without a case, such as aggregates of numbers, get only the null test and the text
// form.
void walk_value(const AttributeValue& v) {
    (void)v.isNull();
    (void)v.toString();
    switch (v.type()) {
    case IfcUtil::Argument_STRING:
    case IfcUtil::Argument_ENUMERATION:
        (void)static_cast<std::string>(v);
        break;
    case IfcUtil::Argument_INT:
        (void)static_cast<int>(v);
        break;
    case IfcUtil::Argument_DOUBLE:
        (void)static_cast<double>(v);
        break;
    case IfcUtil::Argument_BOOL:
        (void)static_cast<bool>(v);
        break;
    case IfcUtil::Argument_ENTITY_INSTANCE: {
        IfcUtil::IfcBaseClass* inst = v;
        std::ostringstream out;
        inst->data().toString(out, false);
        break;
    }
    case IfcUtil::Argument_AGGREGATE_OF_ENTITY_INSTANCE: {
        aggregate_of_instance::ptr list = v;
        (void)list->size();
        break;
    }
    default:
        break;
    }
}

// Swallows only IfcException, the library's way of reporting unreadable data; anything else
// escapes and ends the run as a finding. A throw abandons the rest of f, so the nesting of guards
// decides how much gets skipped.
template <class F> void guarded(F f) {
    try {
        f();
    } catch (const IfcParse::IfcException&) {
    }
}

// Each block has its own guard, so an entity that fails one kind of access still goes through the
// others.
void walk_element(IfcUtil::IfcBaseEntity* e) {
    guarded([&] {
        std::ostringstream out;
        e->toString(out);
    });
    guarded([&] {
        const IfcParse::entity& decl = *e->declaration().as_entity();
        for (const IfcParse::attribute* a : decl.all_attributes()) {
            // Guarded one by one, so a malformed attribute does not hide those after it.
            guarded([&] { walk_value(e->get(a->name())); });
        }
        // An unknown name must throw; it comes last because the throw leaves this block.
        e->get("NoSuchAttribute");
    });
    guarded([&] {
        // The copy refers to the same values as the entity, which the file keeps alive.
        IfcEntityInstanceData copy(e->data());
        std::ostringstream out;
        copy.toString(out, false);
        (void)copy.getArgumentCount();
    });
    auto* root = e->as<Ifc4::IfcRoot>();
    if (root != nullptr) {
        guarded([&] { (void)root->GlobalId(); });
        guarded([&] { (void)root->Name(); });
    }
    auto* od = e->as<Ifc4::IfcObjectDefinition>();
    if (od != nullptr) {
        guarded([&] {
            // The pointer returned here is a temporary, but the loop may use its list because the
            // file keeps that list while it lives.
            for (auto* rel : *od->HasAssociations()) {
                auto* c = rel->as<Ifc4::IfcRelAssociatesClassification>();
                if (c == nullptr) {
                    continue;
                }
                guarded([&] {
                    auto* rc = c->RelatingClassification();
                    auto* ref = rc != nullptr ? rc->as<Ifc4::IfcClassificationReference>() : nullptr;
                    if (ref != nullptr) {
                        auto* src = ref->ReferencedSource();
                        if (src != nullptr && src->as<Ifc4::IfcClassification>() != nullptr) {
                            (void)src->as<Ifc4::IfcClassification>()->Name();
                        }
                    }
                });
            }
        });
    }
    auto* obj = e->as<Ifc4::IfcObject>();
    if (obj == nullptr) {
        return;
    }
    guarded([&] {
        for (auto* rel : *obj->IsDefinedBy()) {
            guarded([&] {
                auto* def = rel->RelatingPropertyDefinition();
                if (def == nullptr) {
                    return;
                }
                // Builds a property set view over the definition's values without testing its
                // class, so other kinds of definition are read through these accessors too.
                IfcEntityInstanceData copy(def->data());
                Ifc4::IfcPropertySet set(copy);
                guarded([&] { (void)set.Name(); });
                for (auto* prop : *set.HasProperties()) {
                    guarded([&] {
                        (void)prop->Name();
                        // as() applies this same class test, so its result below cannot be null.
                        if (!prop->declaration().is(Ifc4::IfcPropertySingleValue::Class())) {
                            return;
                        }
                        auto* nominal = prop->as<Ifc4::IfcPropertySingleValue>()->NominalValue();
                        if (nominal == nullptr) {
                            return;
                        }
                        // A typed value holds its content as attribute 0.
                        walk_value(nominal->data().get_attribute_value(0));
                        std::ostringstream out;
                        nominal->data().toString(out, false, nullptr);
                    });
                }
            });
        }
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<IfcParse::IfcFile> file =
        IfcParse::IfcFile::from_text(std::string(reinterpret_cast<const char*>(data), size));
    // A file in another schema also counts as good, but lists no IFC4 instances, so the loops
    // below do nothing for it.
    if (!file->good()) {
        return 0;
    }
    for (auto* e : *file->instances_by_type<Ifc4::IfcProduct>()) {
        walk_element(e);
    }
    // Systems are groups rather than products in IFC4, so the loop above does not reach them.
    for (auto* e : *file->instances_by_type<Ifc4::IfcDistributionSystem>()) {
        walk_element(e);
    }
    for (auto* e : *file->instances_by_type<Ifc4::IfcBuildingSystem>()) {
        walk_element(e);
    }
    // Covers the remaining rooted instances, such as relations and property sets; asking for the
    // count forces each one to be read.
    for (auto* e : *file->instances_by_type<Ifc4::IfcRoot>()) {
        guarded([&] {
            IfcEntityInstanceData copy(e->data());
            (void)copy.getArgumentCount();
        });
    }
    return 0;
}
