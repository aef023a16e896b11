// Writes the benchmark model: one storey with N walls (default 100,000), each with one property set
// "SGPset_Wall" of four single values (FireRating label, IsExternal boolean, Width length, Count
// integer), through the host's IFC export.
//   ifc_bench_gen <out.ifc> [walls]
#include "IfcExport.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace ie = pelmora::ifcexport;

namespace {

// Builds a one-storey model in memory and hands it to the exporter in a single call. Identifiers
// and property values are computed from the wall index alone, so the same count always produces
// the same model. Each identifier combines a kind number, 1 to 4 for the project, site, building
// and storey and 5 for walls, with an index, so objects of different kinds do not collide.
ie::GuidBytes Guid(std::uint32_t kind, std::uint32_t n) {
    ie::GuidBytes g{};
    // Multiplying by an odd constant is reversible in 64 bits, so different kind and index pairs
    // give different first eight bytes.
    std::uint64_t x = (std::uint64_t(kind) << 32 | n) * 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 8; ++i)
        g[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(x >> (8 * i));
    g[8] = static_cast<std::uint8_t>(0x80 | (kind & 0x3F));
    // Stores the index with its highest byte first: 258 becomes 0, 0, 1, 2 in bytes 12 to 15.
    for (int i = 0; i < 4; ++i)
        g[static_cast<std::size_t>(12 + i)] = static_cast<std::uint8_t>(n >> (8 * (3 - i)));
    return g;
}

ie::Property Single(const char* name, ie::Value v) {
    ie::Property p;
    p.name = name;
    p.nominalValue = std::move(v);
    return p;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: ifc_bench_gen <out.ifc> [walls]\n");
        return 2;
    }
    long walls = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 100000;
    // Text without a leading number parses as 0 and is refused here. The upper limit also keeps
    // every index within 32 bits for Guid.
    if (walls < 1 || walls > 10000000) {
        std::fprintf(stderr, "walls must be 1 to 10000000\n");
        return 2;
    }
    ie::Model m;
    m.header.fileName = "walls.ifc";
    m.project = {Guid(1, 0), "Wall benchmark", std::nullopt, std::nullopt, {}};
    m.site = {Guid(2, 0), "Site", std::nullopt, std::nullopt, {}};
    m.building = {Guid(3, 0), "Building", std::nullopt, std::nullopt, {}};
    m.storeys.push_back({Guid(4, 0), "Level 1", std::nullopt, 0.0, {}});
    static const char* ratings[] = {"1 HR", "2 HR", "3 HR", "4 HR"};
    m.elements.reserve(static_cast<std::size_t>(walls));
    for (long i = 0; i < walls; ++i) {
        ie::Element w;
        w.guid = Guid(5, static_cast<std::uint32_t>(i));
        w.entity = "IfcWall";
        w.name = "Wall " + std::to_string(100000 + i);
        w.objectType = "Generic 200mm";
        w.predefinedType = "SOLIDWALL";
        // Index of the only storey pushed above.
        w.storey = 0;
        // The values cycle with the index: wall 9 gets "2 HR", true, a width of 0.125 and a count
        // of 9. The whole combination repeats every 120 walls.
        w.propertySets.push_back(
            {"SGPset_Wall",
             {Single("FireRating", ie::Value::Label(ratings[i % 4])),
              Single("IsExternal", ie::Value::Boolean(i % 3 == 0)),
              Single("Width", ie::Value::Length(0.1 + 0.025 * static_cast<double>(i % 8))),
              Single("Count", ie::Value::Integer(i % 10))}});
        m.elements.push_back(std::move(w));
    }
    // An empty string means success; other text is printed and the exit code is 1, while bad
    // arguments give 2.
    std::string error = ie::WriteFile(m, argv[1]);
    if (!error.empty()) {
        std::fprintf(stderr, "ifc_bench_gen: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
