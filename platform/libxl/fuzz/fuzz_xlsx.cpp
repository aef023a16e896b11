// Feeds arbitrary bytes to the workbook reader as an .xlsx package and reads every cell it answers.
#include "XmlBook.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    libxl::detail::XmlBook book;
    if (!book.loadBuffer(data, size)) {
        volatile std::size_t n = std::strlen(book.errorMessage());
        (void)n;
        return 0;
    }
    for (int i = 0; i < book.sheetCount(); ++i) {
        libxl::Sheet* sheet = book.getSheet(i);
        volatile std::size_t sum = std::strlen(book.getSheetName(i));
        int rows = 0;
        for (int r = sheet->firstRow(); r < sheet->lastRow() && rows < 2000; ++r, ++rows) {
            for (int c = sheet->firstCol(); c < sheet->lastCol() && c < sheet->firstCol() + 64; ++c) {
                switch (sheet->cellType(r, c)) {
                case libxl::CELLTYPE_STRING:
                    sum = sum + std::strlen(sheet->readStr(r, c));
                    break;
                case libxl::CELLTYPE_NUMBER:
                    sum = sum + static_cast<std::size_t>(sheet->readNum(r, c) != 0);
                    break;
                case libxl::CELLTYPE_BOOLEAN:
                    sum = sum + sheet->readBool(r, c);
                    break;
                default:
                    break;
                }
            }
        }
        (void)sum;
    }
    return 0;
}
