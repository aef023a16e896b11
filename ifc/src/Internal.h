// Internal structures of the reader: parsed values, the arena that holds them, the schema index and
// the state of one open file.
#pragma once

#include "SchemaTables.h"
#include "ifcparse/IfcFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace IfcParse::detail {

enum class VK : std::uint8_t {
    Null,
    Derived,
    Int,
    Bool,
    Logical,
    Real,
    String,
    Binary,
    Enum,
    Ref,
    Typed,
    List
};

struct Typed;
struct ListRec;

// One parsed value in eight bytes. A real is held as its own bits; every other kind lives in the
// space of negative quiet NaNs: thirteen marker bits, a four-bit tag and a 47-bit payload (a small
// integer, an instance number, a flag or a pointer). Plain strings, binaries and enumeration items
// point into the file text, where their closing character ends them; decoded strings, large
// integers, lists and typed values point into the arena.
class Value {
public:
    enum Tag : std::uint64_t {
        TNull,
        TDerived,
        TInt,
        TIntBox,
        TBool,
        TLogical,
        TText,   // plain string in the file text, ended by a quote
        TString, // decoded string in the arena, after its length
        TBinary, // in the file text, ended by a double quote
        TEnum,   // in the file text, ended by a dot
        TRef,
        TTyped,
        TList
    };
    static constexpr std::uint64_t marker = 0xfff8000000000000ull;
    static constexpr std::uint64_t payload_mask = (std::uint64_t(1) << 47) - 1;
    static constexpr std::int64_t small_min = -(std::int64_t(1) << 46);
    static constexpr std::int64_t small_max = (std::int64_t(1) << 46) - 1;

    Value() = default;

    static Value tagged(Tag t, std::uint64_t payload) {
        return Value(marker | (std::uint64_t(t) << 47) | payload);
    }
    static Value pointer(Tag t, const void* p) {
        const auto a = reinterpret_cast<std::uintptr_t>(p);
        if ((a & ~payload_mask) != 0) {
            throw std::bad_alloc();
        }
        return tagged(t, a);
    }
    static Value real(double d) {
        std::uint64_t b = 0;
        std::memcpy(&b, &d, sizeof b);
        if ((b & marker) == marker) {
            b = 0x7ff8000000000000ull; // a NaN of the other sign
        }
        return Value(b);
    }
    static Value null() { return Value(); }
    static Value derived() { return tagged(TDerived, 0); }
    static Value ref(std::int64_t id) { return tagged(TRef, static_cast<std::uint64_t>(id)); }

    bool is_real() const { return (bits_ & marker) != marker; }
    Tag tag() const { return static_cast<Tag>((bits_ >> 47) & 0xf); }
    VK kind() const {
        static constexpr VK kinds[16] = {VK::Null,   VK::Derived, VK::Int,    VK::Int,  VK::Bool, VK::Logical,
                                         VK::String, VK::String,  VK::Binary, VK::Enum, VK::Ref,  VK::Typed,
                                         VK::List,   VK::Null,    VK::Null,   VK::Null};
        return is_real() ? VK::Real : kinds[tag()];
    }
    std::uint64_t payload() const { return bits_ & payload_mask; }
    template <class T> const T* ptr() const { return reinterpret_cast<const T*>(payload()); }

    double d() const {
        double x = 0;
        std::memcpy(&x, &bits_, sizeof x);
        return x;
    }
    // Integers, booleans (0, 1), logicals (0, 1, 2 for unknown) and instance numbers.
    std::int64_t i() const {
        if (tag() == TIntBox) {
            return *ptr<std::int64_t>();
        }
        return static_cast<std::int64_t>(bits_ << 17) >> 17;
    }
    // Strings, binaries and enumeration items.
    std::string_view text() const;
    // Lists.
    std::uint32_t count() const;
    const Value* list() const;
    const Typed* typed() const { return ptr<Typed>(); }

private:
    explicit Value(std::uint64_t b) : bits_(b) {}
    std::uint64_t bits_ = marker;
};
static_assert(sizeof(Value) == 8);

// The members of a list value: their number, then the members.
struct alignas(Value) ListRec {
    std::uint32_t count;
    std::uint32_t reserved;
    Value* items() { return reinterpret_cast<Value*>(this + 1); }
    const Value* items() const { return reinterpret_cast<const Value*>(this + 1); }
};

// A decoded string: its length, then its bytes and a terminating zero.
struct StringRec {
    std::uint32_t length;
    const char* data() const { return reinterpret_cast<const char*>(this + 1); }
};

inline std::uint32_t Value::count() const {
    return tag() == TList && !is_real() ? ptr<ListRec>()->count : 0;
}
inline const Value* Value::list() const {
    return ptr<ListRec>()->items();
}

// A typed value such as IFCLABEL('x'): its inner value, directly followed in the arena by the
// instance that stands for it (made as the value is parsed, so it needs no pointer of its own).
struct Typed {
    Value inner;
    IfcUtil::IfcBaseClass* object() const {
        return std::launder(reinterpret_cast<IfcUtil::IfcBaseClass*>(const_cast<Typed*>(this) + 1));
    }
    const declaration& decl() const { return object()->declaration(); }
};

// Bump allocator; everything in it lives as long as the file. Once it is large, the block after the
// current one is made ready (its pages mapped) by a helper thread while the current one fills up.
class Arena {
public:
    Arena() = default;
    ~Arena();
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    // Takes over the blocks of other, whose memory then lives as long as this arena, and the room
    // left in its current block, which this arena fills before it takes a block of its own.
    void adopt(Arena& other);
    // Growing blocks suit an arena of any size. An arena that will fill many megabytes (that of an
    // index thread with a large piece) takes huge pages from the start: the system maps a huge page
    // for the first time at a fraction of the cost of mapping its 512 small pages.
    enum class BlockSize { Growing, Huge };
    void set_block_size(BlockSize size) { blocks_size_ = size; }
    void* allocate(std::size_t size, std::size_t align = alignof(std::max_align_t)) {
        if (cur_ != nullptr && padding(cur_, align) + size <= left_) {
            return take(size, align);
        }
        return grow(size, align);
    }

private:
    // The bytes from p to the next multiple of align.
    static std::size_t padding(const char* p, std::size_t align) {
        return (align - (reinterpret_cast<std::uintptr_t>(p) % align)) % align;
    }
    // Takes size bytes at align from the current block, which has room for them.
    void* take(std::size_t size, std::size_t align) {
        const std::size_t pad = padding(cur_, align);
        char* p = cur_ + pad;
        cur_ = p + size;
        left_ -= pad + size;
        return p;
    }
    // Makes room for size bytes at align current (room left by an adopted arena, or a new block),
    // then takes them.
    void* grow(std::size_t size, std::size_t align);
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    char* block(std::size_t size);
    void prepare_next();
    std::vector<std::unique_ptr<char, Free>> blocks_;
    // The room left in the current blocks of adopted arenas, whose huge pages are mapped already.
    std::vector<std::pair<char*, std::size_t>> spare_;
    char* next_ = nullptr; // the prepared block, or null
    std::size_t next_size_ = 0;
    std::thread filler_;
    char* cur_ = nullptr;
    std::size_t left_ = 0;
    std::size_t total_ = 0;
    BlockSize blocks_size_ = BlockSize::Growing;
};

enum HintKind : std::uint8_t {
    H_Any,
    H_Int,
    H_Real,
    H_Bool,
    H_Logical,
    H_String,
    H_Binary,
    H_Enum,
    H_Entity,
    H_Select,
    H_List
};

// What the schema expects at a place of an instance, so that tokens get the right kind.
struct Hint {
    HintKind kind = H_Any;
    const Hint* element = nullptr;
    const declaration* decl = nullptr;
};

extern const Hint any_hint;

struct SchemaIndex {
    std::vector<std::unique_ptr<declaration>> decl_store;
    std::vector<std::unique_ptr<parameter_type>> type_store;
    std::vector<std::unique_ptr<attribute>> attr_store;
    std::vector<std::unique_ptr<inverse_attribute>> inverse_store;
    std::vector<Hint> hints;                            // per TypeRec
    std::vector<const Hint*> decl_hint;                 // per declaration: the underlying type's hint
    std::vector<std::vector<const Hint*>> entity_hints; // per declaration: per attribute
    std::vector<char> read_ahead;                       // per declaration: read by the index threads
    std::vector<std::uint32_t> keyword_table;           // open addressing, declaration index + 1
    std::uint32_t keyword_mask = 0;
    const Factory* factories = nullptr;
    std::size_t instance_size = 0;

    int find(const char* name, std::size_t length) const;
};

// Recently seen names: a direct-mapped cache in front of the schema's name table.
struct KeywordMemo {
    struct Entry {
        const char* text = nullptr;
        std::size_t length = 0;
        int decl = -1;
    };
    Entry entries[256];
    int find(const SchemaIndex& index, const char* s, std::size_t k) {
        const std::size_t h =
            (k * 31u + static_cast<unsigned char>(s[0]) * 7u + static_cast<unsigned char>(s[k - 1]) * 3u +
             static_cast<unsigned char>(s[k / 2])) &
            255u;
        Entry& e = entries[h];
        if (e.length == k && std::memcmp(e.text, s, k) == 0) {
            return e.decl;
        }
        int d = index.find(s, k);
        e.text = s;
        e.length = k;
        e.decl = d;
        return d;
    }
};

// Where the parser of an instance keeps what it makes: its arena, the values of the lists being
// parsed and the names it has met. copy_text tells it to copy the text of strings, enumeration items
// and binaries into the arena, so that the values need no page of the file.
struct ParseContext {
    ParseContext(Arena& arena, std::vector<Value>& scratch, KeywordMemo& keywords, bool copy_text = false)
        : arena(arena), scratch(scratch), keywords(keywords), copy_text(copy_text) {}
    Arena& arena;
    std::vector<Value>& scratch;
    KeywordMemo& keywords;
    bool copy_text = false;
    // Recent short copies, so that texts that repeat (names, enumeration items) are held once. The
    // hash tells most texts that differ (unique ones such as GlobalIds) apart without reading the
    // copy, which is rarely still in the cache.
    struct Copy {
        const char* text = nullptr;
        std::uint64_t hash = 0;
    };
    std::unique_ptr<Copy[]> copies;
    static constexpr std::size_t copies_size = 4096;
    static constexpr std::size_t shared_up_to = 32;
    const char* copy(const char* text, std::size_t size);
};

// A fixed array of pointers that starts out null; its memory is taken from the system as it is
// first written (calloc), so the entries of instances never used cost nothing.
template <class T> class NullArray {
public:
    NullArray() = default;
    NullArray(const NullArray&) = delete;
    NullArray& operator=(const NullArray&) = delete;
    ~NullArray() { std::free(items_); }
    // Room for n entries; those already there stay, the new ones are null.
    void resize(std::size_t n) {
        if (items_ == nullptr) {
            items_ = static_cast<T**>(std::calloc(n == 0 ? 1 : n, sizeof(T*)));
        } else if (n > size_) {
            auto** grown = static_cast<T**>(std::realloc(items_, n * sizeof(T*)));
            if (grown == nullptr) {
                throw std::bad_alloc();
            }
            items_ = grown;
            std::memset(items_ + size_, 0, (n - size_) * sizeof(T*));
        }
        if (items_ == nullptr) {
            throw std::bad_alloc();
        }
        size_ = std::max(size_, n);
    }
    T*& operator[](std::size_t i) { return items_[i]; }

private:
    T** items_ = nullptr;
    std::size_t size_ = 0;
};

// Whether an instance's values have been read.
enum class SlotState : std::uint8_t { Unread, Read, Failed };

// An instance of the file as the index found it.
struct Slot {
    std::uint32_t offset; // of the opening parenthesis of its parameters
    std::uint16_t decl;   // declaration index, or no_decl
    bool complex;         // written as "(A(...)B(...))"
    SlotState state;
};
static_assert(sizeof(Slot) == 8);

constexpr std::uint16_t no_decl = 0xffff;
constexpr std::uint32_t max_depth = 64;

// An allocator whose vectors leave the elements that resize adds uninitialized, so that a table
// that several threads fill is first written, and its pages mapped, by them.
template <class T> struct UninitializedAllocator : std::allocator<T> {
    template <class U> struct rebind { using other = UninitializedAllocator<U>; };
    UninitializedAllocator() = default;
    template <class U> UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    template <class U> void construct(U* p) noexcept {
        static_assert(std::is_trivially_default_constructible_v<U>);
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args> void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// Per instance of the file, in file order.
using SlotTable = std::vector<Slot, UninitializedAllocator<Slot>>;
using IdTable = std::vector<std::uint32_t, UninitializedAllocator<std::uint32_t>>;

// The relations that refer to each instance through one attribute, for the instances that some
// relation refers to (marked in a bit set, whose rank gives their row).
struct InverseTable {
    std::vector<std::uint64_t> marked; // per 64 slots, those referred to
    std::vector<std::uint32_t> before; // per 64 slots, how many referred-to slots come before them
    std::vector<std::uint32_t> start;  // per referred-to slot, into rels; one more at the end
    std::vector<std::uint32_t> rels;   // relation slots in file order
    // The range of rels for a slot.
    std::pair<std::uint32_t, std::uint32_t> range(std::uint32_t slot) const {
        const std::size_t w = slot / 64;
        const std::uint64_t bit = std::uint64_t(1) << (slot % 64);
        if (w >= marked.size() || (marked[w] & bit) == 0) {
            return {0, 0};
        }
        const std::uint32_t row =
            before[w] + static_cast<std::uint32_t>(__builtin_popcountll(marked[w] & (bit - 1)));
        return {start[row], start[row + 1]};
    }
};

// Lists handed out by the file, kept for its lifetime: open addressing over (source, kind, number),
// entries in a deque so that their addresses stay fixed.
class ListCache {
public:
    void** get(const void* source, const void* kind, std::size_t number);

private:
    struct Entry {
        const void* source;
        const void* kind;
        std::size_t number;
        std::uint32_t index; // into lists_, + 1; 0 for a free entry
    };
    static std::size_t hash(const void* source, const void* kind, std::size_t number);
    std::vector<Entry> table_;
    std::size_t used_ = 0;
    std::deque<void*> lists_;
};

// A list kept for one instance of the file.
struct SlotList {
    std::uint64_t key; // the kind's address (below 2^48) and the 16-bit code above it
    void* list;
    SlotList* next;
    static std::uint64_t make_key(const void* kind, std::uint32_t code) {
        return reinterpret_cast<std::uintptr_t>(kind) ^ (std::uint64_t(code) << 48);
    }
};

struct FileImpl {
    IfcFile* owner = nullptr;
    std::string text_store;
    const char* text = nullptr;
    std::size_t size = 0;
    void* mapping = nullptr;
    std::size_t mapping_size = 0;

    file_open_status::result status = file_open_status::SUCCESS;
    std::string error;
    std::string schema_name;
    const schema_definition* schema = nullptr;
    const SchemaIndex* index = nullptr;

    SlotTable slots;
    IdTable ids; // per slot its number, unless the numbers are consecutive
    NullArray<IfcUtil::IfcBaseClass> objects;
    bool consecutive_ids = false; // the instances are numbered first_id, first_id + 1, ...
    std::uint32_t first_id = 0;
    std::vector<std::uint32_t> dense; // else id -> slot + 1
    std::unordered_map<std::uint32_t, std::uint32_t> sparse;
    std::unordered_map<std::uint32_t, std::string> failures;
    std::vector<Value> scratch; // values of the lists being parsed
    KeywordMemo keywords;
    std::unordered_map<std::uint64_t, std::unique_ptr<InverseTable>> inverses;
    ListCache lists;
    NullArray<SlotList> slot_lists; // per slot, the lists kept for that instance
    // Lists of instances by class (IfcFile::instances_by_type).
    std::unordered_map<const void*, boost::shared_ptr<void>> class_lists;
    // The lists in the arena are handed out with pointers that share the ownership of the anchor.
    boost::shared_ptr<void> anchor;
    Arena arena;

    FileImpl() = default;
    ~FileImpl();
    FileImpl(const FileImpl&) = delete;
    FileImpl& operator=(const FileImpl&) = delete;

    void open_path(const std::string& path);
    void load();                                  // indexes text/size
    std::uint32_t slot_of(std::int64_t id) const; // no_slot when absent
    std::uint32_t id_of(std::uint32_t slot) const { return consecutive_ids ? first_id + slot : ids[slot]; }
    const Value* values(std::uint32_t slot, std::uint32_t& count);
    IfcUtil::IfcBaseClass* object(std::uint32_t slot);
    IfcUtil::IfcBaseClass* object_by_id(std::int64_t id);
    IfcUtil::IfcBaseClass* typed_object(const Typed* t) { return t->object(); }
    // Room for a typed value and its instance; make_typed constructs the instance once the inner
    // value is in place.
    Typed* allocate_typed(Arena& in);
    void make_typed(Typed* t, const declaration* decl);
    // An instance of the entity decl at where (index->instance_size bytes) with the given data.
    IfcUtil::IfcBaseClass* make_instance(void* where, std::uint16_t decl, std::uint32_t slot,
                                         const Value* values, std::uint32_t count);
    const InverseTable& inverse_table(const entity& relation, std::size_t attribute);
};

// Reading the text (DataIndex.cpp, InstanceParser.cpp) and printing values (Values.cpp).
void index_file(FileImpl& f);
void parse_instance(FileImpl& f, std::uint32_t slot, const Value*& values, std::uint32_t& count);
// The values of the instance whose slot is s, in the given context, and where its parameters end;
// throws at a fault.
const Value* parse_slot(FileImpl& f, ParseContext& c, const Slot& s, std::uint32_t& count,
                        std::size_t* end = nullptr);
// The values of the parameter list between begin and end, without the schema's kinds.
const Value* parse_parameter_list(FileImpl& f, std::size_t begin, std::size_t end, std::uint32_t& count);
void print_value(std::string& out, const Value& v, bool upper);

} // namespace IfcParse::detail
