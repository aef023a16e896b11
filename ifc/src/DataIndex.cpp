// Opening the exchange-file text: its header, then the index of its data sections (each
// instance's number, entity and the place of its parameters), read by several threads when a
// section is large.
#include "Lexer.h"

#include "ifcparse/Ifc4.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <latch>
#include <sys/mman.h>
#include <system_error>
#include <thread>
#include <type_traits>

namespace IfcParse::detail {

namespace {

// The most specific entity of a complex instance "(A(...)B(...))" at p, which every part's entity
// is a supertype of; no_decl when there is none or a part is not an entity of the schema.
std::uint16_t complex_entity(const FileImpl& f, std::size_t p, std::size_t end) {
    const char* t = f.text;
    std::vector<const entity*> parts;
    ++p;
    while (p < end) {
        if (!skip_blank(t, end, p)) {
            return no_decl;
        }
        if (t[p] == ')') {
            break;
        }
        const std::size_t k = keyword_length(t, end, p);
        if (k == 0) {
            return no_decl;
        }
        const int d = f.index->find(t + p, k);
        const entity* part =
            d >= 0 ? f.schema->declarations()[static_cast<std::size_t>(d)]->as_entity() : nullptr;
        if (part == nullptr) {
            return no_decl;
        }
        parts.push_back(part);
        p += k;
        if (!skip_blank(t, end, p) || p >= end || t[p] != '(') {
            return no_decl;
        }
        try {
            p = scan_parameters(f, p);
        } catch (const Failure&) {
            return no_decl;
        }
    }
    for (const entity* candidate : parts) {
        if (std::all_of(parts.begin(), parts.end(),
                        [&](const entity* other) { return candidate->is(*other); })) {
            return static_cast<std::uint16_t>(candidate->index_in_schema());
        }
    }
    return no_decl;
}

// Whether the section keyword `word` follows the blanks at p; p is then after it.
bool section_word(const FileImpl& f, std::size_t& p, const char* word) {
    if (!skip_blank(f.text, f.size, p) || !starts_with_word(f.text, f.size, p, word)) {
        return false;
    }
    p += std::strlen(word);
    return true;
}

// header = { entity "(" parameters ")" ";" } "ENDSEC" ";", from p to after its ';'. The first
// string of FILE_SCHEMA's list names the schema.
void parse_header(FileImpl& f, std::size_t& p) {
    const char* t = f.text;
    const std::size_t n = f.size;
    for (;;) {
        if (!skip_blank(t, n, p) || p >= n) {
            fail_at(f, p, "Unexpected end of file in the header");
        }
        if (starts_with_word(t, n, p, "ENDSEC")) {
            p = expect_char(f, p + 6, ';', "Expected ';' after ENDSEC") + 1;
            return;
        }
        const std::size_t k = keyword_length(t, n, p);
        if (k == 0) {
            fail_at(f, p, "Expected a header entity");
        }
        const bool schema = k == 11 && std::memcmp(t + p, "FILE_SCHEMA", 11) == 0;
        p = expect_char(f, p + k, '(', "Expected '(' after a header entity name");
        const std::size_t end = scan_parameters(f, p);
        if (schema) {
            std::uint32_t count = 0;
            const Value* values = parse_parameter_list(f, p, end, count);
            if (count > 0 && values[0].kind() == VK::List && values[0].count() > 0 &&
                values[0].list()[0].kind() == VK::String) {
                f.schema_name = std::string(values[0].list()[0].text());
            }
        }
        p = expect_char(f, end, ';', "Expected ';' after a header entity") + 1;
    }
}

enum class Ended { Section, Stop, Overshoot };

// What an index thread makes besides the index of its piece: the instances whose values it read
// ahead, in an arena of its own, with the parser's working memory.
struct ReadAhead {
    Arena arena;
    std::vector<Value> scratch;
    KeywordMemo keywords;
    ParseContext context{arena, scratch, keywords, true};
    std::vector<IfcUtil::IfcBaseClass*> objects; // per instance of the piece, or null
    std::size_t released = 0;                    // the text before this is given back
};

// The instance s with its values read ahead, and where its parameters end, when its entity is one
// to read ahead; else null. An instance whose values cannot be read is left to be read when it is
// used, where its fault is reported.
IfcUtil::IfcBaseClass* read_values_ahead(FileImpl& f, ReadAhead& ra, const Slot& s, std::size_t& end) {
    if (s.decl == no_decl || f.index->read_ahead[s.decl] == 0) {
        return nullptr;
    }
    try {
        std::uint32_t count = 0;
        const Value* values = parse_slot(f, ra.context, s, count, &end);
        if (count > IfcEntityInstanceData::max_count) {
            return nullptr;
        }
        void* where = ra.arena.allocate(f.index->instance_size, alignof(IfcUtil::IfcBaseClass));
        return f.make_instance(where, s.decl, static_cast<std::uint32_t>(ra.objects.size()), values, count);
    } catch (const Failure&) {
    } catch (const IfcException&) {
    }
    return nullptr;
}

// The values read ahead hold their own copies of the text, so the pages of the mapped file behind
// the index threads are given back as they go (whole pages between from and to); they are read
// again from the system's file cache when an instance that was not read ahead is used.
void release_text(const FileImpl& f, std::size_t from, std::size_t to) {
    constexpr std::size_t page = 4096;
    if (f.mapping == nullptr) {
        return;
    }
    from = (from + page - 1) / page * page;
    to = std::min(to, f.size) / page * page;
    if (to > from) {
        madvise(const_cast<char*>(f.text) + from, to - from, MADV_DONTNEED);
    }
}

// instance = "#" number "=" ( entity "(" parameters ")" | "(" parts ")" ) ";"
// Reads instances from p until the ENDSEC of the data section (p is then after its ';') or until
// the instance that starts at stop, appending them to out (and reading their values ahead into ra
// when it is given). Throws Failure at a fault.
Ended read_instances(FileImpl& f, KeywordMemo& memo, std::size_t& p, std::size_t stop, SlotTable& out,
                     IdTable& ids, ReadAhead* ra = nullptr) {
    const char* t = f.text;
    const std::size_t n = f.size;
    for (;;) {
        if (!skip_blank(t, n, p) || p >= n) {
            fail_at(f, p, "Unexpected end of file in the DATA section");
        }
        if (p >= stop) {
            return p == stop ? Ended::Stop : Ended::Overshoot;
        }
        if (t[p] != '#') {
            if (!starts_with_word(t, n, p, "ENDSEC")) {
                fail_at(f, p, "Expected an instance ('#')");
            }
            p = expect_char(f, p + 6, ';', "Expected ';' after ENDSEC") + 1;
            return Ended::Section;
        }
        ++p;
        const std::uint32_t id = instance_number(f, t, n, p, "Expected an instance number");
        p = expect_char(f, p, '=', "Expected '=' after the instance number") + 1;
        if (!skip_blank(t, n, p) || p >= n) {
            fail_at(f, p, "Unexpected end of file in an instance");
        }
        Slot s{};
        s.decl = no_decl;
        IfcUtil::IfcBaseClass* ahead = nullptr;
        if (t[p] == '(') {
            const std::size_t end = scan_parameters(f, p);
            s.complex = true;
            s.offset = static_cast<std::uint32_t>(p);
            if (f.schema != nullptr) {
                s.decl = complex_entity(f, p, end);
            }
            p = end;
        } else {
            const std::size_t k = keyword_length(t, n, p);
            if (k == 0) {
                fail_at(f, p, "Expected an entity name");
            }
            if (f.schema != nullptr) {
                const int d = memo.find(*f.index, t + p, k);
                if (d >= 0 && f.schema->declarations()[static_cast<std::size_t>(d)]->as_entity() != nullptr) {
                    s.decl = static_cast<std::uint16_t>(d);
                }
            }
            p = expect_char(f, p + k, '(', "Expected '(' after the entity name");
            s.offset = static_cast<std::uint32_t>(p);
            // The parser of values read ahead finds the end of the parameters as the scan does.
            std::size_t end = 0;
            ahead = ra != nullptr ? read_values_ahead(f, *ra, s, end) : nullptr;
            p = ahead != nullptr ? end : scan_parameters(f, p);
        }
        p = expect_char(f, p, ';', "Expected ';' after an instance") + 1;
        out.push_back(s);
        ids.push_back(id);
        if (ra != nullptr) {
            ra->objects.push_back(ahead);
            constexpr std::size_t window = std::size_t(256) << 10;
            if (p >= ra->released + 2 * window) {
                release_text(f, ra->released, p - window);
                ra->released = p - window;
            }
        }
    }
}

// Runs first(k) for k below n, each but the first on a thread of its own; once every first(k) has
// returned, between() on this thread; then second(k) on the thread that ran first(k), so that the
// threads that did the work also hand it over. Where a thread cannot be had, its work runs on this
// thread. first and second do not throw; when between() throws, no second(k) runs and the
// exception is thrown here once the threads are done.
template <class First, class Between, class Second>
void run_in_threads(std::size_t n, First&& first, Between&& between, Second&& second) {
    static_assert(std::is_nothrow_invocable_v<First&, std::size_t> &&
                  std::is_nothrow_invocable_v<Second&, std::size_t>);
    if (n == 0) {
        between();
        return;
    }
    std::latch firsts_done(static_cast<std::ptrdiff_t>(n));
    std::latch between_done(1);
    bool handed_over = false; // written before between_done opens, read after
    auto run = [&](std::size_t k) {
        first(k);
        firsts_done.count_down();
        between_done.wait();
        if (handed_over) {
            second(k);
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(n);
    std::size_t started = 1;
    std::exception_ptr failed;
    {
        struct Join {
            std::vector<std::thread>& pool;
            ~Join() {
                for (std::thread& th : pool) {
                    th.join();
                }
            }
        } join{pool};
        try {
            for (; started < n; ++started) {
                pool.emplace_back(run, started);
            }
        } catch (const std::exception&) {
        }
        // This thread's own part, and those of the threads that could not be had.
        auto on_this_thread = [&](auto&& part) {
            part(0);
            for (std::size_t k = started; k < n; ++k) {
                part(k);
            }
        };
        on_this_thread([&](std::size_t k) {
            first(k);
            firsts_done.count_down();
        });
        firsts_done.wait();
        try {
            between();
            handed_over = true;
        } catch (...) {
            failed = std::current_exception();
        }
        between_done.count_down();
        if (handed_over) {
            on_this_thread(second);
        }
    }
    if (failed) {
        std::rethrow_exception(failed);
    }
}

// Reads a data section from p (after "DATA;") to after its ENDSEC.
//
// The first section with 8 MB or more of text after its start (threaded tells whether one was met)
// is read in pieces by several threads. Each piece starts at a line that begins with '#', which may
// also be a line inside a string or a comment: a piece counts only when the one before it ended
// exactly at its start. From the first piece that does not count, the rest is read in order on
// this thread, so the outcome, faults and their messages included, is that of reading the section
// in one go.
//
// The threads also read ahead the values of the instances (see read_values_ahead) of the pieces that
// count, which are the bulk of the work of using a large file; the instances of a section read in
// order are read when they are used.
void read_data_section(FileImpl& f, std::size_t& p, bool& threaded) {
    const std::size_t left = f.size - p;
    unsigned threads = threaded || left < (std::size_t(8) << 20)
                           ? 1
                           : std::min<unsigned>(8, std::thread::hardware_concurrency());
    // At least 1 MB of text for each thread: the work of reading values ahead pays for a thread.
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, left >> 20));
    std::vector<std::size_t> starts{p};
    for (unsigned k = 1; k < threads; ++k) {
        const std::size_t from = p + left / threads * k;
        const void* q = ::memmem(f.text + from, f.size - from, "\n#", 2);
        if (q == nullptr) {
            break;
        }
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(q) - f.text) + 1;
        if (at > starts.back()) {
            starts.push_back(at);
        }
    }
    constexpr std::size_t to_the_end = static_cast<std::size_t>(-1);
    if (starts.size() < 2) {
        f.slots.reserve(left / 64);
        f.ids.reserve(left / 64);
        read_instances(f, f.keywords, p, to_the_end, f.slots, f.ids);
        return;
    }
    threaded = true;
    struct Piece {
        SlotTable slots;
        IdTable ids;
        ReadAhead ahead;
        std::size_t end = 0;
        bool counts = false;
    };
    std::vector<Piece> pieces(starts.size());
    auto read_piece = [&](std::size_t k) noexcept {
        Piece& pc = pieces[k];
        const bool last = k + 1 == starts.size();
        const std::size_t stop = last ? to_the_end : starts[k + 1];
        const std::size_t end = last ? f.size : stop;
        const std::size_t guess = end / 64 - starts[k] / 64 + 16;
        // A piece of several megabytes fills its arena with more than that.
        if (end - starts[k] >= (std::size_t(4) << 20)) {
            pc.ahead.arena.set_block_size(Arena::BlockSize::Huge);
        }
        try {
            pc.slots.reserve(guess);
            pc.ids.reserve(guess);
            pc.ahead.objects.reserve(guess);
            pc.ahead.released = starts[k];
            std::size_t q = starts[k];
            const Ended e = read_instances(f, pc.ahead.keywords, q, stop, pc.slots, pc.ids,
                                           f.schema != nullptr ? &pc.ahead : nullptr);
            pc.counts = last ? e == Ended::Section : e == Ended::Stop;
            pc.end = q;
        } catch (...) {
            // A fault, a false start or no memory: the piece is read again in order, where a fault
            // is reported.
            pc.counts = false;
        }
    };
    // The pieces that count, up to the first that does not, take their places in the file: room is
    // made in the file's tables on this thread, and each piece is copied into them by the thread
    // that read it.
    std::vector<std::size_t> offsets;
    auto make_room = [&] {
        std::size_t counted = 0;
        const std::size_t before = f.slots.size();
        for (const Piece& pc : pieces) {
            if (!pc.counts) {
                break;
            }
            offsets.push_back(before + counted);
            counted += pc.slots.size();
        }
        std::size_t total = counted;
        for (std::size_t k = offsets.size(); k < pieces.size(); ++k) {
            total += pieces[k].slots.size();
        }
        f.slots.reserve(before + total);
        f.ids.reserve(before + total);
        f.slots.resize(before + counted);
        f.ids.resize(before + counted);
        f.objects.resize(before + counted);
        f.slot_lists.resize(before + counted);
    };
    auto place_piece = [&](std::size_t k) noexcept {
        if (k >= offsets.size()) {
            return;
        }
        Piece& pc = pieces[k];
        const std::size_t at = offsets[k];
        const std::size_t count = pc.slots.size();
        // Each list of the piece is given back as soon as it is copied, which keeps the memory
        // that the piece and its place in the file take together small.
        std::copy(pc.ids.begin(), pc.ids.end(), f.ids.begin() + static_cast<std::ptrdiff_t>(at));
        IdTable().swap(pc.ids);
        std::copy(pc.slots.begin(), pc.slots.end(), f.slots.begin() + static_cast<std::ptrdiff_t>(at));
        SlotTable().swap(pc.slots);
        for (std::size_t i = 0; i < pc.ahead.objects.size(); ++i) {
            if (IfcUtil::IfcBaseClass* o = pc.ahead.objects[i]) {
                const auto slot = static_cast<std::uint32_t>(at + i);
                std::uint32_t values_count = 0;
                const Value* values = o->data().cached(values_count);
                o->data() = IfcEntityInstanceData(&f, slot, values, values_count);
                f.objects[slot] = o;
                f.slots[slot].state = SlotState::Read;
            }
        }
        std::vector<IfcUtil::IfcBaseClass*>().swap(pc.ahead.objects);
        // The table of kept lists is written by the first use of an instance's lists, one page
        // fault at a time; its pages are mapped here, by the threads, instead.
        std::fill_n(&f.slot_lists[at], count, nullptr);
    };
    run_in_threads(pieces.size(), read_piece, make_room, place_piece);
    for (std::size_t k = 0; k < offsets.size(); ++k) {
        f.arena.adopt(pieces[k].ahead.arena);
    }
    if (offsets.size() < pieces.size()) {
        p = starts[offsets.size()];
        pieces.clear();
        read_instances(f, f.keywords, p, to_the_end, f.slots, f.ids);
        return;
    }
    p = pieces.back().end;
    release_text(f, starts[0], p);
}

bool is_ifc4(const std::string& schema_name) {
    std::string upper;
    for (char c : schema_name) {
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return upper == "IFC4";
}

} // namespace

// file = "ISO-10303-21" ";" "HEADER" ";" header { "DATA" [ "(" ... ")" ] ";" section }
//        "END-ISO-10303-21" ";"
void index_file(FileImpl& f) {
    const char* t = f.text;
    const std::size_t n = f.size;
    std::size_t p = 0;
    try {
        if (n >= 3 && std::memcmp(t, "\xef\xbb\xbf", 3) == 0) {
            p = 3; // a UTF-8 byte order mark
        }
        if (!section_word(f, p, "ISO-10303-21")) {
            f.status = file_open_status::NO_HEADER;
            f.error = "Not an exchange file: ISO-10303-21 expected at the start";
            return;
        }
        p = expect_char(f, p, ';', "Expected ';' after ISO-10303-21") + 1;
        if (!section_word(f, p, "HEADER")) {
            f.status = file_open_status::NO_HEADER;
            f.error = "HEADER section expected";
            return;
        }
        p = expect_char(f, p, ';', "Expected ';' after HEADER") + 1;
        parse_header(f, p);
        if (is_ifc4(f.schema_name)) {
            f.schema = &Ifc4::get_schema();
            f.index = &f.schema->index();
        }
        bool any_data = false;
        bool threaded = false;
        for (;;) {
            if (!skip_blank(t, n, p) || p >= n) {
                fail_at(f, p, "Unexpected end of file: END-ISO-10303-21 expected");
            }
            if (section_word(f, p, "END-ISO-10303-21")) {
                p = expect_char(f, p, ';', "Expected ';' after END-ISO-10303-21");
                break;
            }
            if (!section_word(f, p, "DATA")) {
                fail_at(f, p, "DATA section expected");
            }
            if (!skip_blank(t, n, p)) {
                fail_at(f, p, "Unterminated comment");
            }
            if (p < n && t[p] == '(') {
                p = scan_parameters(f, p);
            }
            p = expect_char(f, p, ';', "Expected ';' after DATA") + 1;
            any_data = true;
            read_data_section(f, p, threaded);
        }
        if (!any_data) {
            fail_at(f, p, "No DATA section");
        }
    } catch (const Failure& e) {
        f.status = file_open_status::SYNTAX_ERROR;
        f.error = failure_message(f, e);
        f.slots.clear();
        f.ids.clear();
    }
}

} // namespace IfcParse::detail
