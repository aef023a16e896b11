// An open file: reading, the instance index, instances made on demand, inverse relations.
#include "Internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <tuple>
#include <unistd.h>

namespace IfcParse {
namespace detail {

namespace {
// Size of a huge page, 2 MiB. block() compares sizes with it, and grow() rounds large requests up
// to a multiple of it.
constexpr std::size_t huge_page = std::size_t(2) << 20;
// Once an arena has taken 16 MiB in all, grow() keeps one block ready ahead of need.
constexpr std::size_t prepare_after = std::size_t(16) << 20;
} // namespace

// Whole multiples of huge_page are allocated on a huge page boundary. Other sizes, and aligned
// requests that fail, go to malloc. The caller owns the memory, which std::free releases whichever
// way it was obtained.
char* Arena::block(std::size_t size) {
    char* mem = nullptr;
    if (size >= huge_page && size % huge_page == 0) {
        mem = static_cast<char*>(std::aligned_alloc(huge_page, size));
        if (mem != nullptr) {
            // The advice is only a hint, so its result is not looked at: the memory works with
            // ordinary pages too.
            madvise(mem, size, MADV_HUGEPAGE);
        }
    }
    if (mem == nullptr) {
        mem = static_cast<char*>(std::malloc(size));
        if (mem == nullptr) {
            throw std::bad_alloc();
        }
    }
    return mem;
}

// Expects next_ to be empty, since the pointer is overwritten here. grow() calls it only in that
// state.
void Arena::prepare_next() {
    // The previous thread has to be joined first: assigning to a std::thread that is still
    // joinable ends the program.
    if (filler_.joinable()) {
        filler_.join();
    }
    next_size_ = huge_page;
    next_ = block(next_size_);
#if defined(MADV_POPULATE_WRITE)
    try {
        // The thread gets copies of the pointer and size, so it never touches the members that
        // grow() changes. Populating maps the pages without altering their contents, so grow() may
        // hand out the block while the thread is still running.
        filler_ = std::thread([p = next_, n = next_size_] { madvise(p, n, MADV_POPULATE_WRITE); });
    } catch (const std::system_error&) {
        // Without a thread the block's pages are mapped as they are first used.
    }
#endif
}

Arena::~Arena() {
    // The join comes before memory is released, as the thread may still be mapping its pages. It
    // also covers a block that grow() has already moved from next_ into blocks_, because members
    // are destroyed after this body.
    if (filler_.joinable()) {
        filler_.join();
    }
    std::free(next_);
}

// Takes over the blocks of the other arena without moving their memory, so pointers into them stay
// valid. A block that the other arena has prepared in next_ stays with it.
void Arena::adopt(Arena& other) {
    for (auto& b : other.blocks_) {
        blocks_.push_back(std::move(b));
    }
    other.blocks_.clear();
    // The unused end of the other arena's current block becomes a spare that grow() can use up
    // later.
    if (other.cur_ != nullptr && other.left_ > 0) {
        spare_.emplace_back(other.cur_, other.left_);
    }
    spare_.insert(spare_.end(), other.spare_.begin(), other.spare_.end());
    other.spare_.clear();
    other.cur_ = nullptr;
    other.left_ = 0;
    total_ += other.total_;
    other.total_ = 0;
}

// Finds new room in a fixed order: the last spare, the prepared block, then a fresh block.
// Whatever was left at cur_ is given up, since cur_ and left_ are overwritten.
void* Arena::grow(std::size_t size, std::size_t align) {
    // The room left by an adopted arena first (a request that it cannot hold takes a block).
    if (!spare_.empty() && padding(spare_.back().first, align) + size <= spare_.back().second) {
        // The test above counted the padding as well, so the request is known to fit here. Only
        // the last spare is tried.
        std::tie(cur_, left_) = spare_.back();
        spare_.pop_back();
        return take(size, align);
    }
    // Blocks grow with the arena up to 2 MB (one huge page), or are huge pages from the start;
    // larger requests get a block of their own.
    const std::size_t step =
        blocks_size_ == BlockSize::Huge
            ? huge_page
            : std::min<std::size_t>(huge_page, std::max<std::size_t>(std::size_t(256) << 10, total_ / 4));
    // Adding align leaves room for the worst padding, so the request fits wherever the block
    // starts.
    std::size_t want = std::max<std::size_t>(size + align, step);
    if (want >= huge_page) {
        // Rounds up to whole huge pages, 3 MB to 4 MB for instance, which lets block() take its
        // aligned path.
        want = (want + huge_page - 1) / huge_page * huge_page;
    }
    char* mem = nullptr;
    std::size_t got = want;
    // The prepared block is used whole, even if want is smaller. If want is larger, it stays in
    // next_ for a later call.
    if (next_ != nullptr && want <= next_size_) {
        mem = next_;
        got = next_size_;
        next_ = nullptr;
    } else {
        mem = block(want);
    }
    blocks_.emplace_back(mem);
    cur_ = mem;
    left_ = got;
    total_ += got;
    if (next_ == nullptr && total_ >= prepare_after) {
        prepare_next();
    }
    return take(size, align);
}

// Only open_path() sets a mapping, and only for a file that is not empty. text points into it, so
// nothing may read the text after this.
FileImpl::~FileImpl() {
    if (mapping != nullptr) {
        munmap(mapping, mapping_size);
    }
}

// Failures to open or map the file are reported through status and error rather than thrown. The
// descriptor is closed on each of these paths.
void FileImpl::open_path(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        status = file_open_status::READ_ERROR;
        error = "Cannot open " + path + ": " + std::strerror(errno);
        return;
    }
    struct stat st {};
    // The check uses the open descriptor, so it concerns the very file that will be mapped.
    // Directories, pipes and devices are turned away.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        status = file_open_status::READ_ERROR;
        error = "Not a readable file: " + path;
        return;
    }
    const auto length = static_cast<std::uint64_t>(st.st_size);
    // Lengths stay below 0xffffffff, so a position in the text fits in 32 bits. from_text() keeps
    // the same limit.
    if (length >= 0xffffffffull) {
        ::close(fd);
        status = file_open_status::READ_ERROR;
        error = "File too large: " + path;
        return;
    }
    // mmap refuses a length of zero, so an empty file gets an empty text instead and still goes
    // through load().
    if (length > 0) {
        void* m = mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_PRIVATE, fd, 0);
        if (m == MAP_FAILED) {
            ::close(fd);
            status = file_open_status::READ_ERROR;
            error = "Cannot read " + path + ": " + std::strerror(errno);
            return;
        }
        mapping = m;
        mapping_size = static_cast<std::size_t>(length);
        text = static_cast<const char*>(m);
        size = mapping_size;
    } else {
        text = "";
        size = 0;
    }
    ::close(fd);
    // The descriptor may be closed before this, because a mapping outlives it.
    load();
}

// Indexes the text, then builds one of three ways from an id to its slot: arithmetic for
// consecutive ids, a dense array, or a hash map. It expects ids[k] to be the id of slot k.
void FileImpl::load() {
    index_file(*this);
    if (status != file_open_status::SUCCESS) {
        return;
    }
    std::uint32_t max_id = 0;
    for (std::uint32_t id : ids) {
        max_id = std::max(max_id, id);
    }
    const std::size_t n = slots.size();
    // Numbered one after another (as most writers do): the number gives the slot.
    bool consecutive = n > 0;
    for (std::size_t k = 0; k < n && consecutive; ++k) {
        // Ids 10, 11, 12 pass: first_id becomes 10 and #12 is slot 2. A duplicate cannot pass this
        // test, so this form needs no check for one.
        consecutive = ids[k] == ids[0] + k;
    }
    if (consecutive) {
        first_id = ids[0];
        consecutive_ids = true;
        // Swapping with an empty temporary releases the table, which the arithmetic replaces.
        IdTable().swap(ids);
    } else if (max_id <= 4 * n + 65536) {
        // The array is used while the largest id is at most 4 * n + 65536, so 1000 instances allow
        // ids up to 69536. The extra element makes max_id itself a valid index.
        dense.assign(static_cast<std::size_t>(max_id) + 1, 0);
        for (std::size_t k = 0; k < n; ++k) {
            std::uint32_t& d = dense[ids[k]];
            if (d != 0) {
                // A duplicate fails the whole file, and the tables are emptied so that no
                // half-built index can be queried.
                status = file_open_status::SYNTAX_ERROR;
                error = "Instance #" + std::to_string(ids[k]) + " is defined twice";
                slots.clear();
                ids.clear();
                dense.clear();
                return;
            }
            // Slots are stored plus one, because 0 means that the id is absent: slot 0 is kept as
            // 1.
            d = static_cast<std::uint32_t>(k + 1);
        }
    } else {
        sparse.reserve(n);
        for (std::size_t k = 0; k < n; ++k) {
            if (!sparse.emplace(ids[k], static_cast<std::uint32_t>(k)).second) {
                status = file_open_status::SYNTAX_ERROR;
                error = "Instance #" + std::to_string(ids[k]) + " is defined twice";
                slots.clear();
                ids.clear();
                sparse.clear();
                return;
            }
        }
    }
    objects.resize(n);    // the instances read ahead are in place
    slot_lists.resize(n); // as are the pages of theirs that a threaded index mapped
}

// Gives no_slot for an id that is not defined. Callers decide whether that is an error:
// object_by_id() throws, while inverse_table() skips the reference.
std::uint32_t FileImpl::slot_of(std::int64_t id) const {
    if (id < 0) {
        return IfcEntityInstanceData::no_slot;
    }
    if (consecutive_ids) {
        // With first_id 10 and three slots, id 12 gives 2 and id 13 gives 3, which is out of
        // range. An id below first_id wraps to a huge number here, and the comparison with
        // first_id rejects it.
        const std::uint64_t k = static_cast<std::uint64_t>(id) - first_id;
        return id >= first_id && k < slots.size() ? static_cast<std::uint32_t>(k)
                                                  : IfcEntityInstanceData::no_slot;
    }
    // When both tables are empty, as after a failed load, this branch answers no_slot because
    // dense has no elements.
    if (!dense.empty() || sparse.empty()) {
        if (static_cast<std::uint64_t>(id) < dense.size() && dense[static_cast<std::size_t>(id)] != 0) {
            return dense[static_cast<std::size_t>(id)] - 1;
        }
        return IfcEntityInstanceData::no_slot;
    }
    auto it = sparse.find(static_cast<std::uint32_t>(id));
    return it == sparse.end() ? IfcEntityInstanceData::no_slot : it->second;
}

// Parses an instance's attributes on first use and remembers the outcome in the slot's state. The
// object is made first, since its data holds the result; making it does not read attributes.
const Value* FileImpl::values(std::uint32_t slot, std::uint32_t& count) {
    // The values are kept by the instance's own data, which every copy consults.
    IfcEntityInstanceData& d = object(slot)->data();
    Slot& s = slots[slot];
    if (s.state == SlotState::Read) {
        return d.cached(count);
    }
    if (s.state == SlotState::Failed) {
        // A failed instance is not parsed again: each later request throws the stored message.
        throw IfcException(failures[slot]);
    }
    const Value* v = nullptr;
    std::uint32_t c = 0;
    try {
        parse_instance(*this, slot, v, c);
        // Tested inside the try block, so that too many attributes is recorded as a failure like a
        // syntax error.
        if (c > IfcEntityInstanceData::max_count) {
            throw IfcException("#" + std::to_string(id_of(slot)) + ": too many attributes");
        }
    } catch (const IfcException& e) {
        s.state = SlotState::Failed;
        failures[slot] = e.what();
        throw;
    }
    s.state = SlotState::Read;
    d.set_values(v, c);
    count = c;
    return v;
}

// Looks up a three-part key in an open-addressed table with linear probing, adding it if new. The
// result is the address of the list pointer for that key, null until the caller fills it. An
// entry's index is its position in lists_ plus one; 0 marks a free place.
void** ListCache::get(const void* source, const void* kind, std::size_t number) {
    // Growing at half full guarantees a free place, which is what ends the probe loops. It also
    // creates the table on first use. Sizes go 64, 128, 256, and must stay powers of two for the
    // mask.
    if (used_ * 2 >= table_.size()) {
        std::vector<Entry> old(std::max<std::size_t>(64, table_.size() * 2), Entry{nullptr, nullptr, 0, 0});
        old.swap(table_);
        const std::size_t mask = table_.size() - 1;
        for (const Entry& e : old) {
            if (e.index != 0) {
                // Each entry has to be placed anew, since its position depends on the mask. The
                // keys are already distinct, so only a free place is sought.
                std::size_t h = hash(e.source, e.kind, e.number) & mask;
                while (table_[h].index != 0) {
                    h = (h + 1) & mask;
                }
                table_[h] = e;
            }
        }
    }
    const std::size_t mask = table_.size() - 1;
    std::size_t h = hash(source, kind, number) & mask;
    while (table_[h].index != 0) {
        const Entry& e = table_[h];
        if (e.source == source && e.kind == kind && e.number == number) {
            return &lists_[e.index - 1];
        }
        h = (h + 1) & mask;
    }
    lists_.emplace_back(nullptr);
    table_[h] = Entry{source, kind, number, static_cast<std::uint32_t>(lists_.size())};
    ++used_;
    return &lists_.back();
}

std::size_t ListCache::hash(const void* source, const void* kind, std::size_t number) {
    std::uint64_t h = reinterpret_cast<std::uintptr_t>(source) * 0x9e3779b97f4a7c15ull;
    h ^= (reinterpret_cast<std::uintptr_t>(kind) + number * 0xc2b2ae3d27d4eb4full) * 0xff51afd7ed558ccdull;
    // The mask keeps only low bits, so the shift folds the well-mixed high bits down into them.
    return static_cast<std::size_t>(h ^ (h >> 29));
}

// Makes the object at its first request, in arena memory, and returns the same pointer from then
// on.
IfcUtil::IfcBaseClass* FileImpl::object(std::uint32_t slot) {
    IfcUtil::IfcBaseClass*& o = objects[slot];
    if (o == nullptr) {
        const Slot& s = slots[slot];
        // Must come before the factory lookup, as no_decl is not the index of a declaration. Such
        // an instance still has a slot and counts in size().
        if (s.decl == no_decl) {
            throw IfcException("Instance #" + std::to_string(id_of(slot)) +
                               " is of an entity that the schema " +
                               (schema != nullptr ? schema->name() : schema_name) + " does not have");
        }
        // The object starts with no values; values() supplies them when they are first needed.
        o = make_instance(arena.allocate(index->instance_size, alignof(IfcUtil::IfcBaseClass)), s.decl, slot,
                          nullptr, 0);
    }
    return o;
}

IfcUtil::IfcBaseClass* FileImpl::make_instance(void* where, std::uint16_t decl, std::uint32_t slot,
                                               const Value* values, std::uint32_t count) {
    return index->factories[decl](where, IfcEntityInstanceData(this, slot, values, count));
}

IfcUtil::IfcBaseClass* FileImpl::object_by_id(std::int64_t id) {
    std::uint32_t slot = slot_of(id);
    if (slot == IfcEntityInstanceData::no_slot) {
        throw IfcException("Instance #" + std::to_string(id) + " not found");
    }
    return object(slot);
}

namespace {
// Concrete class for typed values whose declaration has no factory. It adds no members, so it fits
// the room that allocate_typed() reserves.
class GenericType : public IfcUtil::IfcBaseType {
public:
    using IfcUtil::IfcBaseType::IfcBaseType;
};
} // namespace

// Reserves one piece of memory for a Typed and, directly behind it, its instance. Only the Typed
// is constructed here; make_typed() builds the instance. The assertion ensures that the address
// just past the Typed is aligned for it.
Typed* FileImpl::allocate_typed(Arena& in) {
    static_assert(sizeof(Typed) % alignof(IfcUtil::IfcBaseClass) == 0);
    constexpr std::size_t align = std::max(alignof(Typed), alignof(IfcUtil::IfcBaseClass));
    void* where =
        in.allocate(sizeof(Typed) + std::max(index->instance_size, sizeof(IfcUtil::IfcBaseClass)), align);
    return new (where) Typed{Value()};
}

// Expects t to come from allocate_typed(), which left room behind it. The instance has one value,
// t->inner, and no slot, so getInverse() finds nothing for it.
void FileImpl::make_typed(Typed* t, const declaration* decl) {
    void* where = t + 1;
    IfcEntityInstanceData data(this, IfcEntityInstanceData::no_slot, &t->inner, 1);
    Factory make = index->factories[decl->index_in_schema()];
    static_assert(sizeof(GenericType) == sizeof(IfcUtil::IfcBaseClass));
    IfcUtil::IfcBaseClass* made = make != nullptr ? make(where, data) : new (where) GenericType(decl, data);
    // The object must begin exactly at t + 1. A factory whose base class sits at another offset
    // would return a different address.
    if (static_cast<void*>(made) != where) {
        throw IfcException("Internal error: the instance of a typed value is not at its place");
    }
}

namespace {
// Gathers the ids in a value, going down through nested lists. Other kinds of value are ignored,
// and repeated ids are kept for the caller to remove.
void collect_refs(const Value& v, std::vector<std::int64_t>& out) {
    if (v.kind() == VK::Ref) {
        out.push_back(v.i());
    } else if (v.kind() == VK::List) {
        const Value* items = v.list();
        for (std::uint32_t k = 0, n = v.count(); k < n; ++k) {
            collect_refs(items[k], out);
        }
    }
}
} // namespace

// Builds, once per relation and attribute, a compact table from a target's slot to the slots that
// refer to it. The first call parses every instance of the relation and its subtypes; later calls
// return the kept table. The schema must not be null, which getInverse() checks.
const InverseTable& FileImpl::inverse_table(const entity& relation, std::size_t attribute) {
    const std::uint64_t key = (static_cast<std::uint64_t>(relation.index_in_schema()) << 32) | attribute;
    auto it = inverses.find(key);
    if (it != inverses.end()) {
        return *it->second;
    }
    auto table = std::make_unique<InverseTable>();
    std::vector<char> is_relation(schema->declarations().size(), 0);
    for (const declaration* d : schema->declarations()) {
        // One flag per declaration, subtypes included, spares walking the type tree for every
        // slot.
        is_relation[d->index_in_schema()] = d->is(relation) ? 1 : 0;
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs; // target slot, relation slot
    std::vector<std::int64_t> refs;
    for (std::uint32_t k = 0; k < slots.size(); ++k) {
        if (slots[k].decl == no_decl || is_relation[slots[k].decl] == 0) {
            continue;
        }
        std::uint32_t count = 0;
        const Value* v = nullptr;
        try {
            v = values(k, count);
        } catch (const IfcException&) {
            continue; // the relation itself reports its fault when it is used
        }
        if (attribute >= count) {
            continue;
        }
        refs.clear();
        collect_refs(v[attribute], refs);
        // A relation that names the same target twice is entered once.
        std::sort(refs.begin(), refs.end());
        refs.erase(std::unique(refs.begin(), refs.end()), refs.end());
        for (std::int64_t id : refs) {
            std::uint32_t target = slot_of(id);
            // References to ids that are not defined are dropped.
            if (target != IfcEntityInstanceData::no_slot) {
                pairs.emplace_back(target, k);
            }
        }
    }
    // One bit per slot, rounded up to whole words: 65 slots take two.
    const std::size_t words = (slots.size() + 63) / 64;
    table->marked.assign(words, 0);
    for (const auto& p : pairs) {
        table->marked[p.first / 64] |= std::uint64_t(1) << (p.first % 64);
    }
    table->before.assign(words, 0);
    std::uint32_t rows = 0;
    for (std::size_t w = 0; w < words; ++w) {
        // Holds the number of marked slots in all earlier words, so that a row is found with a
        // single bit count.
        table->before[w] = rows;
        rows += static_cast<std::uint32_t>(__builtin_popcountll(table->marked[w]));
    }
    // Gives a marked slot its rank among the marked ones. With slots 3, 70 and 75 marked, before
    // is 0, 1; slot 75 is bit 11 of word 1, with one marked bit below it, so its row is 1 + 1 = 2.
    auto row_of = [&](std::uint32_t slot) {
        const std::uint64_t bit = std::uint64_t(1) << (slot % 64);
        return table->before[slot / 64] +
               static_cast<std::uint32_t>(__builtin_popcountll(table->marked[slot / 64] & (bit - 1)));
    };
    table->start.assign(std::size_t(rows) + 1, 0);
    for (const auto& p : pairs) {
        // Counting one place further on makes the running sum below turn counts into starts. Rows
        // of 2 and 1 entries give 0, 2, 3, and row r spans start[r] up to start[r + 1].
        ++table->start[row_of(p.first) + 1];
    }
    for (std::size_t k = 1; k < table->start.size(); ++k) {
        table->start[k] += table->start[k - 1];
    }
    table->rels.resize(pairs.size());
    // A write position for each row, leaving out the final total. As pairs were collected by
    // rising relation slot, each row comes out in that order.
    std::vector<std::uint32_t> fill(table->start.begin(), table->start.end() - 1);
    for (const auto& p : pairs) {
        table->rels[fill[row_of(p.first)]++] = p.second;
    }
    // Taken before the move, which empties the local pointer. The table itself stays where it is
    // on the heap.
    const InverseTable& out = *table;
    inverses.emplace(key, std::move(table));
    return out;
}

} // namespace detail

IfcFile::IfcFile() : impl_(new detail::FileImpl()) {
    impl_->owner = this;
}

// The delegated constructor has completed by the time the file is read, so the destructor runs
// even if reading throws. A file that cannot be opened still gives an object; good() tells.
IfcFile::IfcFile(const std::string& path) : IfcFile() {
    impl_->open_path(path);
}

std::unique_ptr<IfcFile> IfcFile::from_text(const std::string& text) {
    std::unique_ptr<IfcFile> f(new IfcFile());
    if (text.size() >= 0xffffffffull) {
        f->impl_->status = file_open_status::READ_ERROR;
        f->impl_->error = "Text too large";
        return f;
    }
    // The text is copied and the pointer taken from the copy, because instances are parsed on
    // demand, after the caller's string may be gone.
    f->impl_->text_store = text;
    f->impl_->text = f->impl_->text_store.data();
    f->impl_->size = f->impl_->text_store.size();
    f->impl_->load();
    return f;
}

IfcFile::~IfcFile() = default;

file_open_status IfcFile::good() const {
    return file_open_status(impl_->status);
}
const std::string& IfcFile::error_message() const {
    return impl_->error;
}
const std::string& IfcFile::schema_name() const {
    return impl_->schema_name;
}
const schema_definition* IfcFile::schema() const {
    return impl_->schema;
}
std::size_t IfcFile::size() const {
    // Includes instances whose entity the schema does not have, which queries by type leave out.
    return impl_->slots.size();
}

namespace {
// Marks the declarations whose instances a query by type gives.
bool wanted_types(const detail::FileImpl& f, const declaration* decl, bool subtypes,
                  std::vector<char>& wanted) {
    // A declaration of another schema is refused because its index would refer to a different
    // entry here. A null one, such as a failed name lookup, simply yields no instances.
    if (f.schema == nullptr || decl == nullptr || decl->schema() != f.schema ||
        decl->as_entity() == nullptr) {
        return false;
    }
    wanted.assign(f.schema->declarations().size(), 0);
    for (const declaration* d : f.schema->declarations()) {
        wanted[d->index_in_schema()] = static_cast<char>(subtypes ? d->is(*decl) : d == decl);
    }
    return true;
}

template <class F>
void for_each_of_type(detail::FileImpl& f, const declaration* decl, bool subtypes, F each) {
    std::vector<char> wanted;
    if (!wanted_types(f, decl, subtypes, wanted)) {
        return;
    }
    const std::uint32_t n = static_cast<std::uint32_t>(f.slots.size());
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint16_t d = f.slots[k].decl;
        // Slots without a declaration are passed over, so the callbacks do not meet object()'s
        // exception for an unknown entity.
        if (d != detail::no_decl && wanted[d] != 0) {
            each(k);
        }
    }
}

aggregate_of_instance::ptr by_type(detail::FileImpl& f, const declaration* decl, bool subtypes) {
    aggregate_of_instance::ptr out(new aggregate_of_instance());
    // Makes the objects, in slot order, but does not read their attributes.
    for_each_of_type(f, decl, subtypes, [&](std::uint32_t k) { out->push(f.object(k)); });
    return out;
}
} // namespace

std::size_t IfcFile::count_of_type(const declaration* decl) const {
    std::size_t n = 0;
    // Works from the slots alone, so counting creates no objects.
    for_each_of_type(*impl_, decl, true, [&](std::uint32_t) { ++n; });
    return n;
}

void IfcFile::each_of_type(const declaration* decl, void* ctx, IfcUtil::access::Sink sink) {
    for_each_of_type(*impl_, decl, true, [&](std::uint32_t k) { sink(ctx, impl_->object(k)); });
}

aggregate_of_instance::ptr IfcFile::instances_by_type(const declaration* decl) {
    return by_type(*impl_, decl, true);
}

aggregate_of_instance::ptr IfcFile::instances_by_type_excl_subtypes(const declaration* decl) {
    return by_type(*impl_, decl, false);
}

aggregate_of_instance::ptr IfcFile::instances_by_type(const std::string& name) {
    if (impl_->schema == nullptr) {
        return aggregate_of_instance::ptr(new aggregate_of_instance());
    }
    return by_type(*impl_, impl_->schema->find_declaration(name.data(), name.size()), true);
}

boost::shared_ptr<void>& IfcFile::cached_list(const declaration* decl) {
    // The reference is to the kept entry itself, so a caller that fills it finds the list there
    // next time.
    return impl_->class_lists[decl];
}

IfcUtil::IfcBaseClass* IfcFile::instance_by_id(int id) {
    return impl_->object_by_id(id);
}

// A query that cannot apply gives an empty list rather than an exception.
aggregate_of_instance::ptr IfcFile::getInverse(const IfcUtil::IfcBaseClass* instance, const entity& relation,
                                               std::size_t attribute) {
    aggregate_of_instance::ptr out(new aggregate_of_instance());
    if (instance == nullptr || impl_->schema == nullptr || relation.schema() != impl_->schema ||
        attribute >= relation.attribute_count()) {
        return out;
    }
    const IfcEntityInstanceData& d = instance->data();
    // Slot numbers mean something only within their own file, and typed values have none.
    if (d.impl() != impl_.get() || d.slot() == IfcEntityInstanceData::no_slot) {
        return out;
    }
    const detail::InverseTable& t = impl_->inverse_table(relation, attribute);
    const auto [first, last] = t.range(d.slot());
    // The range is half open, and its entries are slots of relations, which are made into objects
    // only now.
    for (std::uint32_t k = first; k < last; ++k) {
        out->push(impl_->object(t.rels[k]));
    }
    return out;
}

} // namespace IfcParse
