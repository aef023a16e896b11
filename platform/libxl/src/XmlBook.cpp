// The .xlsx reader: opens the package with libzip, streams each XML part through expat and keeps
// only the cells, with all texts in one store.
#include "XmlBook.hpp"

#include <expat.h>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace libxl::detail {
namespace {

// The local part of an element or attribute name ("x:c" -> "c"). Parts are read by local names;
// namespace prefixes are not resolved, which keeps the parse fast and accepts any prefix.
const char* localName(const char* name, bool* hasNs = nullptr) {
    // Cuts at the first colon and answers a pointer into the given name, so the result lives no
    // longer than that name.
    const char* sep = std::strchr(name, ':');
    if (hasNs)
        *hasNs = sep != nullptr;
    return sep ? sep + 1 : name;
}

// An attribute without namespace, or null.
const char* attr(const char** atts, const char* name) {
    // expat passes attributes as name, value, name, value and a closing null, hence the steps of
    // two. The whole name must match, so asking for "id" does not find "r:id".
    for (; *atts; atts += 2)
        if (std::strcmp(atts[0], name) == 0)
            return atts[1];
    return nullptr;
}

// An attribute in some namespace (for example r:id), or null.
const char* nsAttr(const char** atts, const char* local) {
    // Any prefix will do, but there must be one: "r:id" and "rel:id" both answer to "id", while a
    // plain "id" is passed over.
    for (; *atts; atts += 2) {
        bool hasNs = false;
        const char* l = localName(atts[0], &hasNs);
        if (hasNs && std::strcmp(l, local) == 0)
            return atts[1];
    }
    return nullptr;
}

// Appends one code point as one to four bytes. U+20AC takes the three byte branch: 0xE0 | 2, 0x80
// | 0x02 and 0x80 | 0x2C give E2 82 AC. Surrogates are not checked here; decodeEscapes replaces or
// joins them before the call.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Reads "_xHHHH_" at s[i]; answers the code or -1.
long escapedCode(const std::string& s, std::size_t i) {
    // The length test comes first, so the fixed offsets up to i + 6 stay inside the string. It
    // also lets the caller pass i equal to the size, as happens after an escape at the very end.
    if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_')
        return -1;
    unsigned v = 0;
    // All four characters must be hex digits, in either case, or the parse stops early and the
    // pointer test fails. The value is at most 0xFFFF, so it cannot be mistaken for -1.
    auto [p, ec] = std::from_chars(s.data() + i + 2, s.data() + i + 6, v, 16);
    if (ec != std::errc() || p != s.data() + i + 6)
        return -1;
    return static_cast<long>(v);
}

// Workbook texts write characters that XML cannot hold as "_xHHHH_" (UTF-16 code units).
std::string decodeEscapes(const std::string& s) {
    // Most texts have no escape and are answered unchanged, without the scan byte by byte.
    if (s.find("_x") == std::string::npos)
        return s;
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        long c = escapedCode(s, i);
        if (c < 0) {
            // A "_" that starts no complete escape is ordinary text and is copied as it stands,
            // like any other byte.
            out += s[i++];
            continue;
        }
        // The scan goes on behind the escape and never looks at decoded output again. So
        // "_x005F_x0041_" becomes the literal text "_x0041_" and not "A".
        i += 7;
        std::uint32_t cp = static_cast<std::uint32_t>(c);
        // A high surrogate needs a low one in the escape right behind it. "_xD83D__xDE00_" gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Without a partner it becomes U+FFFD, and what
        // follows is not consumed but read in its own right.
        if (cp >= 0xD800 && cp < 0xDC00) {
            long lo = escapedCode(s, i);
            if (lo >= 0xDC00 && lo < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(lo) - 0xDC00);
                i += 7;
            } else {
                cp = 0xFFFD;
            }
        } else if (cp >= 0xDC00 && cp < 0xE000) {
            // A low surrogate that no high one introduced has no UTF-8 form, so it is replaced
            // too.
            cp = 0xFFFD;
        }
        appendUtf8(out, cp);
    }
    return out;
}

// "B12" to 0-based row and column; false for anything else or a place outside the sheet.
bool parseRef(const char* ref, int& row, int& col) {
    // Works from left to right and writes row and col only on success, so a caller's values
    // survive a failure. Small letters, "$" and trailing characters are refused. "B12" gives c = 2
    // and r = 12, hence row 11 and column 1.
    const char* p = ref;
    long c = 0;
    int letters = 0;
    while (*p >= 'A' && *p <= 'Z') {
        // Stopping after three letters, and below after seven digits, keeps the sums small enough
        // that they cannot overflow before they meet the sheet limits.
        if (++letters > 3)
            return false;
        // Letters count from 1 and not from 0, so that "A" and "AA" differ: "AA" is 1 * 26 + 1 =
        // 27, which is column 26 once made 0-based.
        c = c * 26 + (*p - 'A' + 1);
        ++p;
    }
    if (letters == 0 || c > kMaxCols)
        return false;
    long r = 0;
    int digits = 0;
    if (*p == '0')
        return false;
    while (*p >= '0' && *p <= '9') {
        if (++digits > 7)
            return false;
        r = r * 10 + (*p - '0');
        ++p;
    }
    if (*p != '\0' || digits == 0 || r < 1 || r > kMaxRows)
        return false;
    row = static_cast<int>(r - 1);
    col = static_cast<int>(c - 1);
    return true;
}

// Turns the 1-based row attribute into a 0-based row. The whole string must be a number from 1 to
// kMaxRows; an empty string, a blank, a sign in front or an overflow fails and leaves row as it
// was.
bool parseRowNumber(const char* s, int& row) {
    long r = 0;
    const char* end = s + std::strlen(s);
    auto [p, ec] = std::from_chars(s, end, r);
    if (ec != std::errc() || p != end || r < 1 || r > kMaxRows)
        return false;
    row = static_cast<int>(r - 1);
    return true;
}

// Strips the four XML white space characters from both ends. The answer is a view into the
// argument, so the string behind it must outlive it; text of white space alone gives an empty
// view.
std::string_view trimmed(std::string_view s) {
    std::size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos)
        return {};
    std::size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Receives the elements of one XML part by local name.
class PartHandler {
public:
    virtual ~PartHandler() = default;
    virtual void start(const char* name, const char** atts) = 0;
    virtual void end(const char* name) = 0;
    // expat may deliver one run of text in several pieces, so an implementation has to append and
    // may interpret the text only once the element ends.
    virtual void text(const char* s, int len) = 0;
    // Set by a handler that finds the content unacceptable; stops the parse.
    std::string failure;
};

// Collects text of elements named "t" inside a string item, leaving out phonetic runs.
class RichText {
public:
    // Phonetic runs are counted instead of flagged, so the text stays left out until the outermost
    // rPh has closed.
    void start(const char* name) {
        if (std::strcmp(name, "rPh") == 0)
            ++phonetic_;
        else if (std::strcmp(name, "t") == 0 && phonetic_ == 0)
            inT_ = true;
    }
    void end(const char* name) {
        if (std::strcmp(name, "rPh") == 0 && phonetic_ > 0)
            --phonetic_;
        else if (std::strcmp(name, "t") == 0)
            inT_ = false;
    }
    void text(const char* s, int len) {
        if (inT_)
            buf_.append(s, static_cast<std::size_t>(len));
    }
    // Decodes only here, on the joined text, because an escape can be split over two text() calls.
    // Everything is reset as well, which is why the handlers also call this at the start of an
    // item just to discard what is left over.
    std::string take() {
        std::string out = decodeEscapes(buf_);
        buf_.clear();
        inT_ = false;
        phonetic_ = 0;
        return out;
    }

private:
    std::string buf_;
    bool inT_ = false;
    int phonetic_ = 0;
};

struct Relationship {
    std::string type; // last path segment of the relationship type, e.g. "worksheet"
    std::string target;
    bool external = false;
};

class RelsHandler : public PartHandler {
public:
    std::unordered_map<std::string, Relationship> byId;
    // The ids in document order, which the hash map does not keep; loadArchive relies on it to
    // take the first relationship of a type.
    std::vector<std::string> order;

    void start(const char* name, const char** atts) override {
        if (std::strcmp(name, "Relationship") != 0)
            return;
        const char* id = attr(atts, "Id");
        const char* type = attr(atts, "Type");
        const char* target = attr(atts, "Target");
        if (!id || !type || !target)
            return;
        Relationship rel;
        // Only the last path segment is kept, so type URIs that differ in their front part compare
        // equal.
        const char* slash = std::strrchr(type, '/');
        rel.type = slash ? slash + 1 : type;
        rel.target = target;
        const char* mode = attr(atts, "TargetMode");
        rel.external = mode && std::strcmp(mode, "External") == 0;
        // The first relationship with an id wins. Its id enters the order only when the map took
        // it, so the order names no id twice and none that the map lacks.
        if (byId.emplace(id, rel).second)
            order.emplace_back(id);
    }
    void end(const char*) override {}
    void text(const char*, int) override {}
};

struct SheetEntry {
    std::string name;
    std::string relId;
};

class WorkbookHandler : public PartHandler {
public:
    std::vector<SheetEntry> sheets;
    bool sawWorkbook = false;
    int maxSheets = 0;

    // Sheets are the elements workbook > sheets > sheet.
    void start(const char* name, const char** atts) override {
        // The depth of this element, with the root at 0. Counting happens before any return,
        // because end() counts down for every element whether or not it was of interest here.
        int depth = depth_++;
        if (depth == 0) {
            sawWorkbook = std::strcmp(name, "workbook") == 0;
            return;
        }
        if (depth == 1) {
            inSheets_ = sawWorkbook && std::strcmp(name, "sheets") == 0;
            return;
        }
        if (depth != 2 || !inSheets_ || std::strcmp(name, "sheet") != 0)
            return;
        const char* n = attr(atts, "name");
        const char* id = nsAttr(atts, "id");
        if (!id) {
            failure = "a sheet of the workbook has no relationship id";
            return;
        }
        // maxSheets starts at 0, so it has to be set before the parse or the first sheet already
        // fails.
        if (static_cast<int>(sheets.size()) >= maxSheets) {
            failure = "the workbook has more than " + std::to_string(maxSheets) + " sheets";
            return;
        }
        sheets.push_back({n ? n : "", id});
    }
    void end(const char*) override {
        // Leaving "sheets" takes the counter from 2 to 1 and ends the list; leaving a "sheet"
        // inside takes it from 3 to 2 and does not.
        if (--depth_ == 1)
            inSheets_ = false;
    }
    void text(const char*, int) override {}

private:
    int depth_ = 0;
    bool inSheets_ = false;
};

// Appends the shared strings to the book's text store, one behind the other with a NUL after each,
// and notes where each one begins. With an empty store, "ab" and "c" get the offsets 0 and 3.
// Offsets are kept because pointers would dangle when the vector grows.
class SharedStringsHandler : public PartHandler {
public:
    explicit SharedStringsHandler(std::vector<char>& texts) : texts_(texts) {}
    std::vector<std::uint64_t> offsets;

    void start(const char* name, const char**) override {
        if (std::strcmp(name, "si") == 0) {
            inItem_ = true;
            rich_.take();
        } else if (inItem_) {
            rich_.start(name);
        }
    }
    void end(const char* name) override {
        if (std::strcmp(name, "si") == 0 && inItem_) {
            inItem_ = false;
            std::string s = rich_.take();
            // An item without text still gets an offset and its NUL. Leaving it out would shift
            // the index of every later string, and cells would show the wrong texts.
            offsets.push_back(texts_.size());
            texts_.insert(texts_.end(), s.begin(), s.end());
            texts_.push_back('\0');
        } else if (inItem_) {
            rich_.end(name);
        }
    }
    void text(const char* s, int len) override {
        if (inItem_)
            rich_.text(s, len);
    }

private:
    std::vector<char>& texts_;
    RichText rich_;
    bool inItem_ = false;
};

// Turns sheetData > row > c > v or is into cells, as a small state machine over nested flags. A
// cell is opened by startCell, gathers its value through text() and is stored by finishCell when
// the element closes. Cells come out in document order; XmlSheet::setCells sorts them and settles
// duplicates.
class WorksheetHandler : public PartHandler {
public:
    WorksheetHandler(std::vector<char>& texts, const std::vector<std::uint64_t>& shared,
                     std::uint64_t& cellBudget)
        : texts_(texts), shared_(shared), cellBudget_(cellBudget) {}
    std::vector<Cell> cells;

    void start(const char* name, const char** atts) override {
        // expat can still deliver a callback after a stop, such as the end of an empty element.
        // This test keeps the first failure from being overwritten and the state from moving on.
        if (!failure.empty())
            return;
        if (std::strcmp(name, "sheetData") == 0) {
            inData_ = true;
            row_ = -1;
            return;
        }
        if (!inData_)
            return;
        if (!inCell_ && std::strcmp(name, "row") == 0) {
            const char* r = attr(atts, "r");
            // A row without a number follows the one before it: after r="5", which is row 4 here,
            // it becomes row 5. The first one becomes row 0, since row_ starts at -1.
            int row = row_ + 1;
            if (r && !parseRowNumber(r, row)) {
                failure = std::string("row number '") + r + "' is out of range";
                return;
            }
            // parseRowNumber has already bounded a written number, so this catches a row that was
            // only counted on past the last one.
            if (row >= kMaxRows) {
                failure = "the sheet has more than " + std::to_string(kMaxRows) + " rows";
                return;
            }
            row_ = row;
            col_ = -1;
            inRow_ = true;
            return;
        }
        if (inRow_ && !inCell_ && std::strcmp(name, "c") == 0) {
            startCell(atts);
            return;
        }
        if (!inCell_)
            return;
        // Inside an inline string everything goes to the rich text collector, so an element named
        // "v" there does not count as the cell's value.
        if (inInline_) {
            rich_.start(name);
        } else if (std::strcmp(name, "v") == 0) {
            inValue_ = true;
            // Set when the element opens, so an empty value counts as present: it makes a text
            // cell hold an empty string, where a missing value makes the cell blank.
            hasValue_ = true;
        } else if (std::strcmp(name, "is") == 0) {
            inInline_ = true;
            hasValue_ = true;
            rich_.take();
        }
    }

    void end(const char* name) override {
        if (!failure.empty())
            return;
        if (inCell_) {
            if (inInline_) {
                if (std::strcmp(name, "is") == 0) {
                    inInline_ = false;
                    // This text is already decoded, and finishCell stores it unchanged for the
                    // type "inlineStr". A second decoding would turn the literal "_x0041_" into
                    // "A".
                    value_ = rich_.take();
                } else {
                    rich_.end(name);
                }
            } else if (std::strcmp(name, "v") == 0) {
                inValue_ = false;
            } else if (std::strcmp(name, "c") == 0) {
                inCell_ = false;
                // The type is known from the start tag, but the value is complete only now, so all
                // checks and conversions wait until here.
                finishCell();
            }
        } else if (std::strcmp(name, "row") == 0) {
            inRow_ = false;
        } else if (std::strcmp(name, "sheetData") == 0) {
            inData_ = false;
        }
    }

    // Text outside a value or inline string, such as line breaks between elements, meets neither
    // flag and is dropped.
    void text(const char* s, int len) override {
        if (inInline_)
            rich_.text(s, len);
        else if (inValue_)
            value_.append(s, static_cast<std::size_t>(len));
    }

private:
    void startCell(const char** atts) {
        const char* ref = attr(atts, "r");
        // Without a reference the cell stands one column right of the previous one, in the current
        // row. With one, parseRef replaces both values.
        int row = row_, col = col_ + 1;
        if (ref) {
            if (!parseRef(ref, row, col)) {
                failure = std::string("cell reference '") + ref + "' is not a place on a sheet";
                return;
            }
        } else if (col >= kMaxCols) {
            failure = "a row has more than " + std::to_string(kMaxCols) + " cells";
            return;
        }
        // Written back so that counting goes on from a referenced cell: after "C3" the next cell
        // without a reference gets column 3, which is D.
        col_ = col;
        cellRow_ = row;
        const char* t = attr(atts, "t");
        // A missing type means number, the default of the format.
        type_ = t ? t : "n";
        ref_ = ref ? ref : "";
        inCell_ = true;
        // The flags and the value are cleared here because they still describe the previous cell.
        inValue_ = inInline_ = hasValue_ = false;
        value_.clear();
    }

    // Names the cell for an error message: its own reference, or the 1-based row when the file
    // gave none.
    std::string where() const { return ref_.empty() ? "row " + std::to_string(cellRow_ + 1) : ref_; }

    // Answers an offset and not a pointer, as later texts may move the store. The NUL is what lets
    // readStr hand the bytes out as a C string.
    std::uint64_t storeText(const std::string& s) {
        std::uint64_t at = texts_.size();
        texts_.insert(texts_.end(), s.begin(), s.end());
        texts_.push_back('\0');
        return at;
    }

    void finishCell() {
        // The budget is shared by the sheets of the workbook, so the limit applies to their sum.
        // Blank cells use it up too, since they take the same memory.
        if (cellBudget_ == 0) {
            failure = "the workbook has too many cells";
            return;
        }
        --cellBudget_;
        Cell c{};
        c.row = static_cast<std::uint32_t>(cellRow_);
        c.col = static_cast<std::uint16_t>(col_);
        if (type_ == "inlineStr") {
            c.type = hasValue_ ? CELLTYPE_STRING : CELLTYPE_BLANK;
            if (hasValue_)
                c.str = storeText(value_);
        } else if (!hasValue_) {
            // Tested before the remaining types, so a cell without a value is blank even when its
            // type is "s" or one that would otherwise be refused as unknown.
            c.type = CELLTYPE_BLANK;
        } else if (type_ == "s") {
            std::string_view v = trimmed(value_);
            std::size_t index = 0;
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), index);
            // The whole trimmed value must be digits: "12x" stops early, and a minus sign is
            // refused because the index is unsigned.
            if (ec != std::errc() || p != v.data() + v.size() || v.empty()) {
                failure = "cell " + where() + " names shared string '" + std::string(v.substr(0, 40)) +
                          "', which is not a number";
                return;
            }
            // Indexes count from 0, so with 3 shared strings 0 to 2 are accepted. The bound also
            // covers a workbook without a shared string part, where any index fails.
            if (index >= shared_.size()) {
                failure = "cell " + where() + " names shared string " + std::to_string(index) +
                          " but the workbook has " + std::to_string(shared_.size()) + " shared strings";
                return;
            }
            c.type = CELLTYPE_STRING;
            // Cells naming the same shared string point to the same bytes, so repeated texts take
            // no further room in the store.
            c.str = shared_[index];
        } else if (type_ == "str" || type_ == "d") {
            // The type "d" carries a date written out as text and is passed on as such, without
            // conversion.
            c.type = CELLTYPE_STRING;
            c.str = storeText(decodeEscapes(value_));
        } else if (type_ == "n") {
            std::string_view v = trimmed(value_);
            if (v.empty()) {
                c.type = CELLTYPE_BLANK;
            } else {
                double d = 0;
                // from_chars ignores the locale, so the decimal point is read the same everywhere:
                // "1.5E3" gives 1500 under any setting. A value beyond the range of double sets ec
                // and fails the load like malformed text.
                auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
                if (ec != std::errc() || p != v.data() + v.size()) {
                    failure = "cell " + where() + " holds '" + std::string(v.substr(0, 40)) +
                              "', which is not a number";
                    return;
                }
                c.type = CELLTYPE_NUMBER;
                c.num = d;
            }
        } else if (type_ == "b") {
            std::string_view v = trimmed(value_);
            if (v == "1" || v == "true")
                c.boolean = true;
            else if (v == "0" || v == "false")
                c.boolean = false;
            else {
                failure = "cell " + where() + " holds '" + std::string(v.substr(0, 40)) +
                          "', which is not a boolean";
                return;
            }
            c.type = CELLTYPE_BOOLEAN;
        } else if (type_ == "e") {
            // Only the fact that it is an error is kept; the text, such as #N/A, is dropped.
            c.type = CELLTYPE_ERROR;
        } else {
            failure = "cell " + where() + " has the unknown type '" + type_.substr(0, 40) + "'";
            return;
        }
        cells.push_back(c);
    }

    std::vector<char>& texts_;
    const std::vector<std::uint64_t>& shared_;
    std::uint64_t& cellBudget_;
    RichText rich_;
    bool inData_ = false, inRow_ = false, inCell_ = false, inValue_ = false, inInline_ = false,
         hasValue_ = false;
    // row_ and col_ are the last place counted to and -1 before the first. cellRow_ is the row of
    // the open cell, which its reference may set apart from row_.
    int row_ = -1, col_ = -1, cellRow_ = 0;
    std::string type_, ref_, value_;
};

// "xl/" + "worksheets/sheet1.xml", with "." and ".." segments resolved; "/x" is from the root.
std::string resolvePart(const std::string& baseDir, const std::string& target) {
    // Splits the path at slashes and rebuilds it from the segments that count. From "xl/", the
    // target "../xl/./a.xml" gives xl, then nothing, then xl and a.xml, so "xl/a.xml". A ".." at
    // the root is ignored, so the path cannot climb above the package.
    std::string path = !target.empty() && target[0] == '/' ? target.substr(1) : baseDir + target;
    std::vector<std::string> segs;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        std::string seg = path.substr(start, slash - start);
        if (seg == "..") {
            if (!segs.empty())
                segs.pop_back();
        } else if (!seg.empty() && seg != ".") {
            segs.push_back(seg);
        }
        start = slash + 1;
    }
    std::string out;
    for (const auto& s : segs) {
        if (!out.empty())
            out += '/';
        out += s;
    }
    return out;
}

// The slash stays at the end, so a target can be appended directly: "xl/workbook.xml" gives "xl/",
// and a part at the root gives an empty string.
std::string dirOf(const std::string& part) {
    std::size_t slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

} // namespace

// Reads parts of one open package within the limits.
class PackageReader {
public:
    PackageReader(zip* archive, const Limits& limits) : archive_(archive), limits_(limits) {
        // One pass over the entries, so that finding a part does not scan the whole directory.
        zip_int64_t n = zip_get_num_entries(archive_, 0);
        for (zip_int64_t i = 0; i < n; ++i) {
            const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(i), 0);
            if (!name)
                continue;
            // emplace leaves an existing key alone, so of several entries with one name the first
            // is found, in both maps.
            byName_.emplace(name, i);
            byLowerName_.emplace(lower(name), i);
        }
    }

    bool has(const std::string& part) const { return locate(part) >= 0; }

    // Streams the part through the handler. False with the reason in error.
    bool parse(const std::string& part, PartHandler& handler, std::string& error) {
        zip_int64_t index = locate(part);
        if (index < 0) {
            error = "the package has no part '" + part + "'";
            return false;
        }
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive_, static_cast<zip_uint64_t>(index), 0, &st) != 0) {
            error = "cannot read the entry of part '" + part + "': " + zip_strerror(archive_);
            return false;
        }
        // When the directory states a size, an oversized part is refused before anything is
        // unpacked. That figure is only a claim, so the loop below checks the bytes really read as
        // well.
        if ((st.valid & ZIP_STAT_SIZE) && !checkSize(part, st.size, st, error))
            return false;
        zip_file_t* file = zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0);
        if (!file) {
            error = "cannot open part '" + part + "': " + zip_strerror(archive_);
            return false;
        }
        XML_Parser parser = XML_ParserCreate(nullptr);
        if (!parser) {
            zip_fclose(file);
            error = "out of memory";
            return false;
        }
        // The parser keeps a pointer to this object, so it must outlive the calls to
        // XML_ParseBuffer.
        Context ctx{&handler, parser, {}};
        XML_SetUserData(parser, &ctx);
        XML_SetElementHandler(parser, &Context::onStart, &Context::onEnd);
        XML_SetCharacterDataHandler(parser, &Context::onText);
        XML_SetStartDoctypeDeclHandler(parser, &Context::onDoctype);
        XML_SetEntityDeclHandler(parser, &Context::onEntity);

        bool ok = true;
        std::uint64_t read = 0;
        for (;;) {
            constexpr int kChunk = 1 << 16;
            // The buffer belongs to expat and is filled in place, which spares a copy of each
            // chunk. It must be fetched anew on every pass.
            void* buf = XML_GetBuffer(parser, kChunk);
            if (!buf) {
                error = "out of memory while reading part '" + part + "'";
                ok = false;
                break;
            }
            zip_int64_t n = zip_fread(file, buf, kChunk);
            if (n < 0) {
                error = "part '" + part + "' is damaged: " + zip_file_strerror(file);
                ok = false;
                break;
            }
            read += static_cast<std::uint64_t>(n);
            total_ += static_cast<std::uint64_t>(n);
            // Checked before the chunk is parsed, so no handler sees data beyond the limits. The
            // total already includes this chunk and the parts read before.
            if (!checkSize(part, read, st, error)) {
                ok = false;
                break;
            }
            // Zero bytes mark the end and are still passed on as the final call. Without it a part
            // cut off in the middle of an element would count as complete.
            if (XML_ParseBuffer(parser, static_cast<int>(n), n == 0) != XML_STATUS_OK) {
                // After a stop expat itself reports no more than an aborted parse, so the reasons
                // kept by the context and the handler are looked at first.
                if (!ctx.stop.empty())
                    error = "part '" + part + "': " + ctx.stop;
                else if (!handler.failure.empty())
                    error = "part '" + part + "': " + handler.failure;
                else
                    error = "part '" + part +
                            "' is no well-formed XML: " + XML_ErrorString(XML_GetErrorCode(parser)) +
                            " at line " + std::to_string(XML_GetCurrentLineNumber(parser));
                ok = false;
                break;
            }
            if (n == 0)
                break;
        }
        XML_ParserFree(parser);
        zip_fclose(file);
        return ok;
    }

private:
    // What expat hands back as user data. The callbacks are static because expat takes plain C
    // function pointers; they pass events on to the handler and stop the parser once it reports a
    // failure.
    struct Context {
        PartHandler* handler;
        XML_Parser parser;
        std::string stop;

        // XML_FALSE makes the stop final and not a pause, so XML_ParseBuffer returns with an error
        // and parse() leaves its loop.
        static void halt(Context* c) { XML_StopParser(c->parser, XML_FALSE); }
        static void onStart(void* ud, const XML_Char* name, const XML_Char** atts) {
            auto* c = static_cast<Context*>(ud);
            // The element name loses its prefix here, but attribute names are passed on whole,
            // because attr and nsAttr tell them apart by it.
            c->handler->start(localName(name), atts);
            if (!c->handler->failure.empty())
                halt(c);
        }
        static void onEnd(void* ud, const XML_Char* name) {
            auto* c = static_cast<Context*>(ud);
            c->handler->end(localName(name));
            if (!c->handler->failure.empty())
                halt(c);
        }
        static void onText(void* ud, const XML_Char* s, int len) {
            static_cast<Context*>(ud)->handler->text(s, len);
        }
        // Declared entities can make a short text expand enormously, and they need a document type
        // declaration. Refusing that costs nothing here: character references and the predefined
        // entities such as &amp; work without one.
        static void onDoctype(void* ud, const XML_Char*, const XML_Char*, const XML_Char*, int) {
            auto* c = static_cast<Context*>(ud);
            c->stop = "document type declarations are not accepted";
            halt(c);
        }
        static void onEntity(void* ud, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                             const XML_Char*, const XML_Char*, const XML_Char*) {
            auto* c = static_cast<Context*>(ud);
            c->stop = "entity declarations are not accepted";
            halt(c);
        }
    };

    // Part names are compared without regard to case when no entry has the exact name.
    zip_int64_t locate(const std::string& part) const {
        auto it = byName_.find(part);
        if (it != byName_.end())
            return it->second;
        it = byLowerName_.find(lower(part));
        return it != byLowerName_.end() ? it->second : -1;
    }

    // Changes ASCII letters only and leaves other bytes alone, so names in UTF-8 stay intact and
    // the locale plays no part.
    static std::string lower(std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return s;
    }

    // Called with the stated size before unpacking and then with the number of bytes read so far.
    // It tests the part, the running total and the expansion ratio in this order, and the first
    // limit exceeded gives the message.
    bool checkSize(const std::string& part, std::uint64_t size, const zip_stat_t& st,
                   std::string& error) const {
        if (size > limits_.maxPartBytes) {
            error = "part '" + part + "' is larger than " + std::to_string(limits_.maxPartBytes >> 20) +
                    " MB uncompressed";
            return false;
        }
        if (total_ > limits_.maxTotalBytes) {
            error = "the workbook is larger than " + std::to_string(limits_.maxTotalBytes >> 20) +
                    " MB uncompressed";
            return false;
        }
        // Small parts are exempt, since a little repetitive XML can shrink strongly with good
        // cause. With a ratio of 100, for example, 1000000 bytes from 9000 fail, as 10000 > 9000.
        // Dividing the size avoids a product that could overflow.
        if (size >= limits_.ratioCheckFrom && (st.valid & ZIP_STAT_COMP_SIZE) &&
            size / limits_.maxRatio > st.comp_size) {
            error = "part '" + part + "' expands more than " + std::to_string(limits_.maxRatio) +
                    " times its compressed size";
            return false;
        }
        return true;
    }

    zip* archive_;
    const Limits& limits_;
    // Bytes unpacked by this reader over all calls to parse(), so many parts of moderate size
    // still meet the total limit.
    std::uint64_t total_ = 0;
    std::unordered_map<std::string, zip_int64_t> byName_, byLowerName_; // first entry of each name
};

// ---------------------------------------------------------------------------------------------

void XmlSheet::setCells(std::vector<Cell> cells) {
    // Row first, then column: the order that both searches in find() depend on.
    auto less = [](const Cell& a, const Cell& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; };
    if (!std::is_sorted(cells.begin(), cells.end(), less) ||
        std::adjacent_find(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) {
            return a.row == b.row && a.col == b.col;
        }) != cells.end()) {
        // The sort must be stable. It leaves cells of one place in document order, so the loop
        // below can let the later one overwrite the earlier: A1 = 1 followed by A1 = 2 leaves a
        // single cell with 2.
        std::stable_sort(cells.begin(), cells.end(), less);
        // Keep the last of the cells that share a place.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (kept > 0 && cells[kept - 1].row == cells[i].row && cells[kept - 1].col == cells[i].col)
                cells[kept - 1] = cells[i];
            else
                cells[kept++] = cells[i];
        }
        cells.resize(kept);
    }
    cells.shrink_to_fit();
    cells_ = std::move(cells);
    rowStart_.clear();
    if (cells_.empty()) {
        firstRow_ = lastRow_ = firstCol_ = lastCol_ = 0;
        return;
    }
    firstRow_ = static_cast<int>(cells_.front().row);
    lastRow_ = static_cast<int>(cells_.back().row) + 1;
    // An index of row starts where rows are dense; sparse sheets are searched as a whole, so that
    // the index never outgrows the cells.
    auto span = static_cast<std::size_t>(lastRow_ - firstRow_) + 1;
    // The span has one entry more than there are rows. Ten cells over rows 0 to 999 give 1001 <=
    // 1044 and get an index; with the last row at 5000 they do not.
    if (span <= 2 * cells_.size() + 1024) {
        rowStart_.assign(span, 0);
        std::size_t at = 0;
        // Runs up to lastRow_ itself, so that the last row also has an end. Cells in rows 2, 2 and
        // 4 give 0, 2, 2, 3: row 3 is empty because its start equals the next one.
        for (int r = firstRow_; r <= lastRow_; ++r) {
            while (at < cells_.size() && static_cast<int>(cells_[at].row) < r)
                ++at;
            rowStart_[static_cast<std::size_t>(r - firstRow_)] = static_cast<std::uint32_t>(at);
        }
    }
    // The cells are sorted by row, so the first and last say nothing about the columns and all of
    // them have to be looked at.
    int lo = kMaxCols, hi = 0;
    for (const Cell& c : cells_) {
        lo = std::min(lo, static_cast<int>(c.col));
        hi = std::max(hi, static_cast<int>(c.col) + 1);
    }
    firstCol_ = lo;
    lastCol_ = hi;
}

const Cell* XmlSheet::find(int row, int col) const {
    // These bounds make the casts below lossless and keep the row index in range. An empty sheet
    // is answered here as well, because its first and last row are both 0.
    if (row < firstRow_ || row >= lastRow_ || col < 0 || col >= kMaxCols)
        return nullptr;
    auto c = static_cast<std::uint16_t>(col);
    // No index means a sparse sheet, so the search runs over all cells by row and column together.
    if (rowStart_.empty()) {
        auto r = static_cast<std::uint32_t>(row);
        const Cell* end = cells_.data() + cells_.size();
        const Cell* it =
            std::lower_bound(cells_.data(), end, std::make_pair(r, c),
                             [](const Cell& a, const std::pair<std::uint32_t, std::uint16_t>& k) {
                                 return a.row != k.first ? a.row < k.first : a.col < k.second;
                             });
        return it != end && it->row == r && it->col == c ? it : nullptr;
    }
    auto i = static_cast<std::size_t>(row - firstRow_);
    // Only the cells of this row lie between its start and the next one, so comparing columns is
    // enough. In an empty row both ends are equal and nothing is found.
    const Cell* begin = cells_.data() + rowStart_[i];
    const Cell* end = cells_.data() + rowStart_[i + 1];
    const Cell* it =
        std::lower_bound(begin, end, c, [](const Cell& a, std::uint16_t k) { return a.col < k; });
    return it != end && it->col == c ? it : nullptr;
}

int XmlSheet::cellType(int row, int col) {
    const Cell* c = find(row, col);
    // A place without a cell is empty, while a cell stored without a value answers CELLTYPE_BLANK.
    return c ? static_cast<int>(c->type) : static_cast<int>(CELLTYPE_EMPTY);
}

const char* XmlSheet::readStr(int row, int col, Format** format) {
    // Set before the lookup, so the caller's pointer is defined even when there is no text to
    // answer.
    if (format)
        *format = nullptr;
    const Cell* c = find(row, col);
    return c && c->type == CELLTYPE_STRING ? book_.text(c->str) : nullptr;
}

double XmlSheet::readNum(int row, int col) {
    const Cell* c = find(row, col);
    // A stored 0 and a cell of another type look the same here; cellType tells them apart.
    return c && c->type == CELLTYPE_NUMBER ? c->num : 0.0;
}

bool XmlSheet::readBool(int row, int col) {
    const Cell* c = find(row, col);
    return c && c->type == CELLTYPE_BOOLEAN ? c->boolean : false;
}

// ---------------------------------------------------------------------------------------------

XmlBook::XmlBook() = default;
XmlBook::~XmlBook() = default;

// Drops sheets and texts together, since cells hold offsets into the texts. Pointers handed out
// earlier become invalid. The error message is left alone, so a failing load may set it before or
// after this call.
void XmlBook::clear() {
    sheets_.clear();
    texts_.clear();
    texts_.shrink_to_fit();
}

int XmlBook::sheetCount() {
    return static_cast<int>(sheets_.size());
}

const char* XmlBook::getSheetName(int index) {
    if (index < 0 || index >= sheetCount())
        return nullptr;
    return sheets_[static_cast<std::size_t>(index)]->name();
}

Sheet* XmlBook::getSheet(int index) {
    if (index < 0 || index >= sheetCount())
        return nullptr;
    return sheets_[static_cast<std::size_t>(index)].get();
}

bool XmlBook::load(const char* path, const char* /*tempFile*/) {
    // The old content goes first, so after a failed load the book is empty and does not still show
    // the previous workbook.
    clear();
    if (!path || !*path) {
        error_ = "no path given";
        return false;
    }
    int code = 0;
    zip* archive = zip_open(path, ZIP_RDONLY, &code);
    if (!archive) {
        zip_error_t ze;
        // zip_open reports only a number; it has to be put into an error object before libzip can
        // turn it into words.
        zip_error_init_with_code(&ze, code);
        error_ = std::string("cannot open '") + path + "' as a workbook: " + zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return false;
    }
    bool ok = loadArchive(archive);
    // Nothing was changed, so the archive is discarded and not written back. Cells and texts are
    // copies by now and do not need it.
    zip_discard(archive);
    return ok;
}

bool XmlBook::loadBuffer(const void* data, std::size_t size) {
    clear();
    zip_error_t ze;
    zip_error_init(&ze);
    // The 0 means that libzip neither copies nor frees the data. The caller must keep it until
    // this method returns, but no longer.
    zip_source_t* src = zip_source_buffer_create(data, size, 0, &ze);
    zip* archive = src ? zip_open_from_source(src, ZIP_RDONLY, &ze) : nullptr;
    if (!archive) {
        error_ = std::string("cannot read the data as a workbook: ") + zip_error_strerror(&ze);
        // The archive owns the source only after a successful open, and zip_discard then frees it.
        // On this path it is still ours.
        if (src)
            zip_source_free(src);
        zip_error_fini(&ze);
        return false;
    }
    zip_error_fini(&ze);
    bool ok = loadArchive(archive);
    zip_discard(archive);
    return ok;
}

// Follows the links of the package: root relationships, workbook part, its relationships, shared
// strings, then the sheets in workbook order. Shared strings must come before the sheets, because
// cells resolve their index at once. A failure sets error_ and leaves the book without sheets.
bool XmlBook::loadArchive(zip* archive) {
    try {
        PackageReader pkg(archive, limits_);
        std::string error;

        // The package relationships name the workbook part; most packages keep it at xl/workbook.xml.
        std::string workbookPart;
        if (pkg.has("_rels/.rels")) {
            RelsHandler rels;
            if (!pkg.parse("_rels/.rels", rels, error)) {
                error_ = error;
                return false;
            }
            for (const auto& id : rels.order) {
                const Relationship& r = rels.byId[id];
                if (r.type == "officeDocument" && !r.external) {
                    workbookPart = resolvePart("", r.target);
                    break;
                }
            }
        }
        // Also covers a relationship that points to a part the package does not hold.
        if (workbookPart.empty() || !pkg.has(workbookPart))
            workbookPart = "xl/workbook.xml";
        if (!pkg.has(workbookPart)) {
            error_ = "the file holds no workbook (no part '" + workbookPart + "')";
            return false;
        }

        WorkbookHandler wb;
        wb.maxSheets = limits_.maxSheets;
        if (!pkg.parse(workbookPart, wb, error)) {
            error_ = error;
            return false;
        }
        if (!wb.sawWorkbook) {
            error_ = "part '" + workbookPart + "' is no workbook";
            return false;
        }

        std::string base = dirOf(workbookPart);
        // The relationships of a part lie in a "_rels" folder beside it: "xl/workbook.xml" gives
        // "xl/_rels/workbook.xml.rels".
        std::string relsPart = base + "_rels/" + workbookPart.substr(base.size()) + ".rels";
        RelsHandler rels;
        if (!pkg.parse(relsPart, rels, error)) {
            error_ = error;
            return false;
        }

        std::vector<std::uint64_t> shared;
        for (const auto& id : rels.order) {
            const Relationship& r = rels.byId[id];
            if (r.type != "sharedStrings" || r.external)
                continue;
            std::string part = resolvePart(base, r.target);
            if (!pkg.has(part))
                break; // a dangling link: cells that name shared strings fail below
            SharedStringsHandler sst(texts_);
            if (!pkg.parse(part, sst, error)) {
                error_ = error;
                clear();
                return false;
            }
            // The strings themselves are already in texts_; only their offsets are taken over, and
            // only from the first usable part.
            shared = std::move(sst.offsets);
            break;
        }

        std::unordered_set<std::string> seenParts;
        // One budget for the whole workbook; each sheet's handler counts it down by reference.
        std::uint64_t cellBudget = limits_.maxCells;
        for (const SheetEntry& entry : wb.sheets) {
            auto it = rels.byId.find(entry.relId);
            if (it == rels.byId.end() || it->second.external) {
                error_ = "sheet '" + entry.name + "' names the relationship '" + entry.relId +
                         "', which the workbook does not have";
                clear();
                return false;
            }
            std::string part = resolvePart(base, it->second.target);
            // Compared after resolving, so "sheet1.xml" and "./sheet1.xml" count as the same part.
            if (!seenParts.insert(part).second) {
                error_ = "sheets share the part '" + part + "'";
                clear();
                return false;
            }
            auto sheet = std::make_unique<XmlSheet>(*this, entry.name);
            WorksheetHandler ws(texts_, shared, cellBudget);
            if (!pkg.parse(part, ws, error)) {
                error_ = error;
                clear();
                return false;
            }
            // The sheet joins the book only after its part was read to the end and its cells are
            // in order, so no half-read sheet can be reached.
            sheet->setCells(std::move(ws.cells));
            sheets_.push_back(std::move(sheet));
        }
        // This may move the texts, which does no harm: cells hold offsets, and no text has been
        // handed out since the load began.
        texts_.shrink_to_fit();
        error_ = "ok";
        return true;
    } catch (const std::bad_alloc&) {
        clear();
        error_ = "out of memory while reading the workbook";
        return false;
    } catch (const std::length_error&) {
        // A string or vector asked to grow past its maximum size throws this instead of bad_alloc;
        // it is reported in the same way.
        clear();
        error_ = "out of memory while reading the workbook";
        return false;
    }
}

} // namespace libxl::detail

extern "C" libxl::Book* xlCreateXMLBookA() {
    // A failed allocation answers null here, since an exception should not leave a function with C
    // linkage.
    return new (std::nothrow) libxl::detail::XmlBook();
}
