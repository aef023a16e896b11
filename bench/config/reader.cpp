// The host's configuration reader on generated files (not a test): one classification system of n items,
// one property group of n definitions each available for one item, imported into an empty project and
// then again into the project that holds them (every name a conflict: items merged, definitions added
// under new names). Prints the time per definition at n and at 10 n and their ratio, which stays near 1
// when no step grows with the square of the file.
//   config_bench_reader [n]
#include "ConfigFile.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Generate(int n) {
    std::string text =
        "<configuration version=\"1\">\n<classificationSystem name=\"IFC+SG\" version=\"1\">\n";
    for (int i = 0; i < n; ++i)
        text += "<item id=\"I" + std::to_string(i) + "\" name=\"Item " + std::to_string(i) + "\"/>\n";
    text += "</classificationSystem>\n<propertyGroup name=\"SGPset_Generated\">\n";
    for (int i = 0; i < n; ++i)
        text += "<property name=\"P" + std::to_string(i) +
                "\" valueKind=\"string\" collection=\"choice\"><option label=\"A\"/><option label=\"B\"/>"
                "<default>B</default><availableFor item=\"I" +
                std::to_string((i * 7919) % n) + "\"/></property>\n";
    return text + "</propertyGroup>\n</configuration>\n";
}

// Seconds for both imports, twice over.
double Run(int n) {
    const std::string text = Generate(n);
    pelmora::Project project;
    pelmora::ProjectError error;
    const auto start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < 2; ++pass) {
        if (!pelmora::ImportClassifications(project, text, pelmora::SystemsMerge, pelmora::ItemsSkip,
                                            error) ||
            !pelmora::ImportProperties(project, text, pelmora::PropertiesAppend, error)) {
            std::fprintf(stderr, "refused: %s (line %d)\n", error.reason.c_str(), error.line);
            std::exit(1);
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 5000;
    if (n <= 0) {
        std::fprintf(stderr, "usage: config_bench_reader [n]\n");
        return 2;
    }
    const double small = Run(n) / n, large = Run(10 * n) / (10.0 * n);
    std::printf("%d definitions: %.2f us per definition\n", n, small * 1e6);
    std::printf("%d definitions: %.2f us per definition\n", 10 * n, large * 1e6);
    std::printf("per definition at %d / at %d: %.2f\n", 10 * n, n, large / small);
    return 0;
}
