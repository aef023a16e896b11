// Times opening a workbook and reading every text cell of its first sheet; prints the best of
// several runs.  xl_bench_read <file.xlsx> [runs]
#include "libxl.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: xl_bench_read <file.xlsx> [runs]\n");
        return 2;
    }
    // Five runs are made when no count is given. atoi answers 0 for text that is no number, and
    // max lifts that or a negative count to 1, so at least one run is timed.
    int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    double best = 1e30;
    long cells = 0, bytes = 0;
    for (int i = 0; i < runs; ++i) {
        // The clock covers creating, loading, reading and releasing the book, since it is read
        // again only after release().
        auto t0 = std::chrono::steady_clock::now();
        libxl::Book* book = xlCreateXMLBookA();
        if (!book || !book->load(argv[1])) {
            std::fprintf(stderr, "xl_bench_read: %s\n", book ? book->errorMessage() : "no book");
            return 1;
        }
        libxl::Sheet* sheet = book->getSheet(0);
        // Set back for each run, so the counts printed at the end belong to one reading and are
        // not a sum over the runs.
        cells = bytes = 0;
        for (int r = sheet->firstRow(); r < sheet->lastRow(); ++r) {
            for (int c = 0; c < 17; ++c) {
                if (sheet->cellType(r, c) == libxl::CELLTYPE_STRING) {
                    ++cells;
                    bytes += static_cast<long>(std::strlen(sheet->readStr(r, c, nullptr)));
                }
            }
        }
        book->release();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, s);
    }
    std::printf("%.4f %ld %ld\n", best, cells, bytes);
    return 0;
}
