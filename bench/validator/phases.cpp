// Runs the validation phases after the IFC export (mapping workbook, IFC reading and checks, result
// file) on given files and prints their time.
//   validator_bench_phases <mapping.xlsx> <discipline> <file.ifc> <result.csv>
#include "ValidationPhases.hpp"

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr,
                     "usage: validator_bench_phases <mapping.xlsx> <discipline> <file.ifc> <result.csv>\n");
        return 2;
    }
    auto t0 = std::chrono::steady_clock::now();
    ValidationOutcome outcome =
        RunValidationPhases(KV::UniString(argv[1]), KV::UniString(argv[2]), argv[3], argv[4]);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (outcome != ValidationOutcome::Completed) {
        std::fprintf(stderr, "validation did not complete: %s\n",
                     outcome == ValidationOutcome::WorkbookUnreadable ? "workbook unreadable"
                     : outcome == ValidationOutcome::IfcUnreadable    ? "IFC file unreadable"
                                                                      : "result file not written");
        return 1;
    }
    std::printf("phases_seconds %.3f\n", seconds);
    return 0;
}
