// The .xlsx reader behind libxl::Book: a workbook package (zip) read once into memory-lean tables.
#pragma once

#include "libxl.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct zip;
typedef struct zip_source zip_source_t;

namespace libxl::detail {

// Limits that keep hostile packages (zip bombs, huge parts) from exhausting memory or time.
struct Limits {
    std::uint64_t maxPartBytes = 256ull << 20;  // uncompressed size of one XML part
    std::uint64_t maxTotalBytes = 512ull << 20; // uncompressed bytes read from one package
    std::uint64_t ratioCheckFrom = 8ull << 20;  // parts at least this large must not expand more
    std::uint64_t maxRatio = 250;               // than this many times their compressed size
    std::uint64_t maxCells = 16ull << 20;       // cells of all sheets together
    int maxSheets = 4096;
};

constexpr int kMaxRows = 1048576;
constexpr int kMaxCols = 16384;

struct Cell {
    std::uint32_t row;
    std::uint16_t col;
    std::uint8_t type;
    union {
        double num;
        std::uint64_t str; // offset of a zero-terminated text in the book's text store
        bool boolean;
    };
};

class XmlBook;

class XmlSheet final : public Sheet {
public:
    XmlSheet(XmlBook& book, std::string name) : book_(book), name_(std::move(name)) {}

    int cellType(int row, int col) override;
    const char* readStr(int row, int col, Format** format = nullptr) override;
    double readNum(int row, int col) override;
    bool readBool(int row, int col) override;
    int firstRow() override { return firstRow_; }
    int lastRow() override { return lastRow_; }
    int firstCol() override { return firstCol_; }
    int lastCol() override { return lastCol_; }
    const char* name() override { return name_.c_str(); }

    const std::string& sheetName() const { return name_; }
    // Takes the cells of the sheet in any order; a later cell at the same place replaces an earlier one.
    void setCells(std::vector<Cell> cells);

private:
    const Cell* find(int row, int col) const;

    XmlBook& book_;
    std::string name_;
    std::vector<Cell> cells_;             // sorted by (row, col)
    std::vector<std::uint32_t> rowStart_; // first cell of each row from firstRow_ to lastRow_
    int firstRow_ = 0, lastRow_ = 0, firstCol_ = 0, lastCol_ = 0;
};

class XmlBook final : public Book {
public:
    XmlBook();
    ~XmlBook();

    bool load(const char* path, const char* tempFile = nullptr) override;
    int sheetCount() override;
    const char* getSheetName(int index) override;
    Sheet* getSheet(int index) override;
    const char* errorMessage() override { return error_.c_str(); }
    void release() override { delete this; }

    // Reads a package held in memory (the bytes must stay valid during the call).
    bool loadBuffer(const void* data, std::size_t size);
    void setLimits(const Limits& limits) { limits_ = limits; }

    const char* text(std::uint64_t offset) const { return texts_.data() + offset; }

private:
    friend class PackageReader;
    bool loadArchive(zip* archive);
    void clear();

    Limits limits_;
    std::string error_ = "ok";
    std::vector<std::unique_ptr<XmlSheet>> sheets_;
    std::vector<char> texts_; // every text of the book, each followed by a zero
};

} // namespace libxl::detail
