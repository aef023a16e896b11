// Opens an IFC file with our reader and walks every product's property sets and single values the
// way the validator does (relating definition data copied and viewed as a property set, each
// nominal value printed through its instance data into one reused stream). Definitions that are not
// property sets (element quantities, sets of definitions) are passed over. Prints the time of open
// and walk, and of open, walk and closing the file (which a validation run also pays), and the
// numbers of products, of their property sets and of their set single values.
//   ifc_bench_walk <file.ifc>
#include <ifcparse/Ifc4.h>
#include <ifcparse/IfcFile.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ifc_bench_walk <file.ifc>\n");
        return 2;
    }
    auto t0 = std::chrono::steady_clock::now();
    auto file = std::make_unique<IfcParse::IfcFile>(argv[1]);
    if (file->good().value() != 0) {
        std::fprintf(stderr, "cannot read %s: %s\n", argv[1], file->error_message().c_str());
        return 1;
    }
    auto t1 = std::chrono::steady_clock::now();
    std::size_t products = 0, sets = 0, values = 0, textBytes = 0;
    std::ostringstream printed;
    auto list = file->instances_by_type<Ifc4::IfcProduct>();
    for (Ifc4::IfcProduct* product : *list) {
        ++products;
        textBytes += product->GlobalId().size();
        for (Ifc4::IfcRelDefinesByProperties* rel : *product->IsDefinedBy()) {
            auto* definition = rel->RelatingPropertyDefinition();
            if (!definition || !definition->as<Ifc4::IfcPropertySet>())
                continue;
            IfcEntityInstanceData copy(definition->data());
            Ifc4::IfcPropertySet set(copy);
            ++sets;
            for (Ifc4::IfcProperty* property : *set.HasProperties()) {
                auto* single = property->as<Ifc4::IfcPropertySingleValue>();
                if (!single || !single->NominalValue())
                    continue;
                printed.str(std::string());
                single->NominalValue()->data().toString(printed, false, nullptr);
                textBytes += printed.str().size() + property->Name().size();
                ++values;
            }
        }
    }
    auto t2 = std::chrono::steady_clock::now();
    list.reset();
    file.reset();
    auto t3 = std::chrono::steady_clock::now();
    auto s = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
    std::printf("open_seconds %.4f walk_seconds %.4f total_seconds %.4f with_close_seconds %.4f products %zu "
                "sets %zu values %zu bytes %zu\n",
                s(t0, t1), s(t1, t2), s(t0, t2), s(t0, t3), products, sets, values, textBytes);
    return 0;
}
