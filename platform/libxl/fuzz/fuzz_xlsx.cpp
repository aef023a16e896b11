// Feeds arbitrary bytes to the workbook reader and reads every cell it answers.
//
// Input that starts with "XLPARTS\n" is a list of parts, each introduced by a line "@@<part name>";
// the parts are packed into a stored (uncompressed) zip first, so that mutations reach the XML
// readers instead of failing the zip checksums. Any other input is read as the package itself.
#include "XmlBook.hpp"

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// Builds the zip in memory through a growing libzip buffer source and copies the finished bytes
// out. The answer is empty when libzip cannot create, open or close the archive.
std::vector<char> packParts(std::string_view text) {
    std::vector<char> out;
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
    if (!src)
        return out;
    // zip_close and zip_discard drop the archive's own reference to the source. This second
    // reference keeps the buffer alive, so that the written zip can be read back afterwards.
    zip_source_keep(src);
    zip_t* z = zip_open_from_source(src, ZIP_TRUNCATE, &err);
    if (!z) {
        // A failed open takes no ownership, so both references, the first and the kept one, are
        // given back here.
        zip_source_free(src);
        zip_source_free(src);
        return out;
    }
    std::size_t at = 0;
    while (at < text.size()) {
        // For "@@a\nX\n@@b\nY" the first section is "@@a\nX" and loses its marker below. The
        // search hit at 5 moves the position to 8, past the newline and marker, so the next
        // section is "b\nY".
        std::size_t next = text.find("\n@@", at);
        std::string_view section = text.substr(at, next == std::string_view::npos ? text.npos : next - at);
        at = next == std::string_view::npos ? text.size() : next + 3;
        if (section.substr(0, 2) == "@@")
            section.remove_prefix(2);
        std::size_t eol = section.find('\n');
        if (eol == std::string_view::npos || eol == 0)
            continue;
        std::string name(section.substr(0, eol));
        std::string_view body = section.substr(eol + 1);
        // The 0 leaves the bytes with the caller. libzip reads them only in zip_close, so the text
        // behind the view has to live until then.
        zip_source_t* part = zip_source_buffer(z, body.data(), body.size(), 0);
        if (!part)
            continue;
        // Success hands the source to the archive; after a failure it is still ours to free. With
        // the overwrite flag a later section replaces an earlier one of the same name.
        zip_int64_t index = zip_file_add(z, name.c_str(), part, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(part);
            continue;
        }
        zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    if (zip_close(z) != 0) {
        zip_discard(z);
        zip_source_free(src);
        return out;
    }
    if (zip_source_open(src) == 0) {
        char buf[1 << 14];
        zip_int64_t n;
        while ((n = zip_source_read(src, buf, sizeof buf)) > 0)
            out.insert(out.end(), buf, buf + n);
        zip_source_close(src);
    }
    zip_source_free(src);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<char> packed;
    const void* bytes = data;
    if (input.substr(0, 8) == "XLPARTS\n") {
        packed = packParts(input.substr(8));
        bytes = packed.data();
        size = packed.size();
    }
    libxl::detail::XmlBook book;
    if (!book.loadBuffer(bytes, size)) {
        // The volatile result keeps the compiler from dropping the strlen, so the message is
        // really read up to its terminator.
        volatile std::size_t n = std::strlen(book.errorMessage());
        (void)n;
        return 0;
    }
    for (int i = 0; i < book.sheetCount(); ++i) {
        libxl::Sheet* sheet = book.getSheet(i);
        volatile std::size_t sum = std::strlen(book.getSheetName(i));
        int rows = 0;
        // The limits of 2000 rows and 64 columns per sheet bound the time for one input, as two
        // distant cells can span a huge, mostly empty area.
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
