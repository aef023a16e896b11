// KVRoot: the host core library. Unicode strings, containers, GUIDs, counted references, exceptions,
// memory handles, debug output, image start-up deferral and the process-wide allocation operators.
//
// Everything here is used by the host and by the add-on bundles alike; the bundles link the same copy
// of the shared library as the host, so that objects, memory blocks and exceptions can cross between
// them.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#if defined(_WIN32)
#define KVROOT_API __declspec(dllexport)
#else
#define KVROOT_API __attribute__((visibility("default")))
#endif

#if defined(__GNUC__)
#define KVROOT_PRINTF(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))
#else
#define KVROOT_PRINTF(fmtIndex, firstArg)
#endif

namespace KV {

using Int8 = std::int8_t;
using UInt8 = std::uint8_t;
using Int16 = std::int16_t;
using UInt16 = std::uint16_t;
using Int32 = std::int32_t;
using UInt32 = std::uint32_t;
using Int64 = std::int64_t;
using UInt64 = std::uint64_t;
using USize = std::uint32_t;  // sizes and lengths of strings and containers
using UIndex = std::uint32_t; // indexes into strings and containers

// Character code of 8-bit text. 0 is UTF-8, the only code the system uses; every other code is read
// and written as UTF-8 too.
using KVCharCode = int;
constexpr KVCharCode CC_UTF8 = 0;
constexpr KVCharCode CC_Default = CC_UTF8;

// ---------------------------------------------------------------------------------------------------
// Exceptions. Their type information lives in the shared library, so that an exception thrown in a
// bundle is caught by type in the host.

class KVROOT_API Exception : public std::exception {
public:
    explicit Exception(const char* message = "Exception.");
    explicit Exception(std::string message);
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;
    ~Exception() override;
    const char* what() const noexcept override;
    const char* GetMessage() const noexcept { return what(); }

private:
    std::string message;
};

// Raised when an empty counted reference or single-owner holder is used. Its message is
// "Null reference.".
class KVROOT_API NullReferenceException : public Exception {
public:
    NullReferenceException();
    explicit NullReferenceException(const char* message);
    ~NullReferenceException() override;
};

// Raised for an index outside a string or an array.
class KVROOT_API IndexOutOfRangeException : public Exception {
public:
    IndexOutOfRangeException();
    ~IndexOutOfRangeException() override;
};

// Raised when a hash table is asked for the value of a key that it does not hold.
class KVROOT_API KeyNotFoundException : public Exception {
public:
    KeyNotFoundException();
    ~KeyNotFoundException() override;
};

// ---------------------------------------------------------------------------------------------------
// Hashing of keys. HashTable and HashSet use std::hash when it is defined for the key type; otherwise
// a key type whose object representation is unique (plain records of integers without padding, such
// as a 16-byte GUID record) is hashed and compared by its bytes.

namespace Detail {
template <class T, class = void> struct HasStdHash : std::false_type {};
template <class T>
struct HasStdHash<T, std::void_t<decltype(std::hash<T>{}(std::declval<const T&>()))>> : std::true_type {};

template <class T, class = void> struct HasEquality : std::false_type {};
template <class T>
struct HasEquality<T, std::void_t<decltype(std::declval<const T&>() == std::declval<const T&>())>>
    : std::true_type {};

inline std::size_t HashBytes(const void* data, std::size_t size) noexcept {
    // FNV-1a, 64 bit.
    std::uint64_t h = 14695981039346656037ull;
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
}

inline std::size_t CombineHash(std::size_t seed, std::size_t value) noexcept {
    return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}
} // namespace Detail

template <class T> struct Hasher {
    std::size_t operator()(const T& value) const noexcept {
        if constexpr (Detail::HasStdHash<T>::value) {
            return std::hash<T>{}(value);
        } else {
            static_assert(std::has_unique_object_representations_v<T>,
                          "KV::Hasher: define std::hash for this key type");
            return Detail::HashBytes(&value, sizeof(T));
        }
    }
};

template <class T> struct KeyEqual {
    bool operator()(const T& a, const T& b) const noexcept {
        if constexpr (Detail::HasEquality<T>::value) {
            return a == b;
        } else {
            static_assert(std::has_unique_object_representations_v<T>,
                          "KV::KeyEqual: define operator== for this key type");
            return std::memcmp(&a, &b, sizeof(T)) == 0;
        }
    }
};

// ---------------------------------------------------------------------------------------------------
// String: 8-bit text (UTF-8 where it comes from a UniString).

class KVROOT_API String {
public:
    String() = default;
    String(const char* text) : data(text != nullptr ? text : "") {} // NOLINT: implicit on purpose
    String(const char* text, USize length) : data(text != nullptr ? std::string(text, length) : "") {}
    String(std::string text) : data(std::move(text)) {} // NOLINT: implicit on purpose

    const char* Get() const noexcept { return data.c_str(); }
    const char* c_str() const noexcept { return data.c_str(); }
    USize GetLength() const noexcept { return static_cast<USize>(data.size()); }
    bool IsEmpty() const noexcept { return data.empty(); }
    const std::string& ToStdString() const noexcept { return data; }
    operator std::string() const { return data; } // NOLINT: implicit on purpose

    String& Append(const String& other) {
        data += other.data;
        return *this;
    }
    String& operator+=(const String& other) { return Append(other); }
    friend String operator+(String a, const String& b) { return a.Append(b); }

    bool operator==(const String& other) const noexcept { return data == other.data; }
    bool operator==(const char* other) const noexcept { return data == (other != nullptr ? other : ""); }
    bool operator<(const String& other) const noexcept { return data < other.data; }

private:
    std::string data;
};

KVROOT_API std::ostream& operator<<(std::ostream& os, const String& s);

// ---------------------------------------------------------------------------------------------------
// UniString: Unicode text held as UTF-16.
//
// Conversions from 8-bit text read UTF-8; a malformed sequence becomes U+FFFD. Conversions to 8-bit
// text write UTF-8; an unpaired surrogate becomes U+FFFD. Comparisons are exact (code unit by code
// unit, no normalisation, case-sensitive).

class KVROOT_API UniString {
public:
    UniString() = default;
    UniString(const char* text, KVCharCode code = CC_Default); // NOLINT: implicit on purpose
    UniString(const std::string& text, KVCharCode code = CC_Default);
    UniString(const char16_t* text); // NOLINT: implicit on purpose
    UniString(const char16_t* text, USize length);
    UniString(std::u16string text) : units(std::move(text)) {} // NOLINT: implicit on purpose
    UniString(const String& text) : UniString(text.Get()) {}   // NOLINT: implicit on purpose

    // The text as 8-bit text; the result owns its bytes.
    String ToCStr(KVCharCode code = CC_Default) const;
    // The text as NUL-terminated UTF-16; valid until this string is changed or destroyed.
    const char16_t* ToUStr() const noexcept { return units.c_str(); }
    const std::u16string& ToU16String() const noexcept { return units; }

    USize GetLength() const noexcept { return static_cast<USize>(units.size()); }
    bool IsEmpty() const noexcept { return units.empty(); }
    void Clear() noexcept { units.clear(); }

    // The code unit at an index; raises IndexOutOfRangeException outside the text.
    char16_t operator[](UIndex index) const;
    char16_t& operator[](UIndex index);

    // Removes white space (the Unicode White_Space property) from both ends, in place.
    UniString& Trim();
    UniString& TrimLeft();
    UniString& TrimRight();
    UniString GetTrimmed() const;

    bool Contains(const UniString& part) const noexcept;
    bool Contains(char16_t ch) const noexcept;
    bool BeginsWith(const UniString& part) const noexcept;
    bool EndsWith(const UniString& part) const noexcept;
    // Index of the first / last occurrence, -1 when there is none. An empty part is found at 0 / at
    // the length.
    Int32 FindFirst(const UniString& part, UIndex from = 0) const noexcept;
    Int32 FindLast(const UniString& part) const noexcept;

    // Replace the first / last occurrence of oldPart; true when there was one. An empty oldPart is
    // never found.
    bool ReplaceFirst(const UniString& oldPart, const UniString& newPart);
    bool ReplaceLast(const UniString& oldPart, const UniString& newPart);
    // Replace every occurrence, left to right, without rescanning inserted text; answers the count.
    USize ReplaceAll(const UniString& oldPart, const UniString& newPart);

    // Up to count code units from index (clamped to the text).
    UniString GetSubstring(UIndex from, USize count = 0xFFFFFFFFu) const;

    UniString& Append(const UniString& other);
    UniString& Append(char16_t ch);
    UniString& operator+=(const UniString& other) { return Append(other); }
    UniString& operator+=(char16_t ch) { return Append(ch); }
    friend UniString operator+(UniString a, const UniString& b) { return std::move(a.Append(b)); }
    friend UniString operator+(UniString a, const char* b) { return std::move(a.Append(UniString(b))); }
    friend UniString operator+(const char* a, const UniString& b) {
        return std::move(UniString(a).Append(b));
    }

    // Calls fn(const UniString&) once per piece, in order. Pieces are the texts between delimiters;
    // empty pieces are delivered too ("a,,b" gives "a", "", "b"; "a," gives "a", ""). An empty text
    // delivers no piece; an empty delimiter delivers the whole text as one piece. Answers the number
    // of pieces delivered.
    template <class Fn> USize Split(const UniString& delimiter, Fn&& fn) const {
        if (units.empty()) {
            return 0;
        }
        if (delimiter.units.empty()) {
            fn(static_cast<const UniString&>(*this));
            return 1;
        }
        USize count = 0;
        std::size_t start = 0;
        for (;;) {
            const std::size_t at = units.find(delimiter.units, start);
            const UniString piece(
                units.substr(start, at == std::u16string::npos ? std::u16string::npos : at - start));
            fn(piece);
            ++count;
            if (at == std::u16string::npos) {
                return count;
            }
            start = at + delimiter.units.size();
        }
    }

    bool operator==(const UniString& other) const noexcept { return units == other.units; }
    bool operator==(const char* other) const;
    bool operator<(const UniString& other) const noexcept { return units < other.units; }

    std::size_t GetHashValue() const noexcept;

private:
    std::u16string units;
};

KVROOT_API std::ostream& operator<<(std::ostream& os, const UniString& s);

// ---------------------------------------------------------------------------------------------------
// Text to number.

enum ToValueMode {
    ToValueWhole = 0,   // the whole text must be the number
    ToValueLeading = 1, // the number at the start of the text is read, the rest is ignored
};

enum TrimWSMode {
    TrimWhiteSpace = 0, // white space around the number is skipped
    KeepWhiteSpace = 1, // white space counts as any other character
};

// Reads a decimal 32-bit integer (optional sign, then digits). Answers true and sets out when a number
// was read; answers false and sets out to 0 when there is no number, when the mode requires the whole
// text and more follows, or when the number does not fit 32 bits.
KVROOT_API bool strtovalue(const char* text, Int32& out, ToValueMode mode = ToValueWhole,
                           TrimWSMode trim = TrimWhiteSpace);
KVROOT_API bool strtovalue(const char16_t* text, Int32& out, ToValueMode mode = ToValueWhole,
                           TrimWSMode trim = TrimWhiteSpace);

// ---------------------------------------------------------------------------------------------------
// Array: growable array with indexes from 0. Indexes outside the array raise IndexOutOfRangeException.

template <class T> class Array {
public:
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;

    Array() = default;
    Array(std::initializer_list<T> items) : items(items) {}

    USize GetSize() const noexcept { return static_cast<USize>(items.size()); }
    bool IsEmpty() const noexcept { return items.empty(); }

    T& operator[](UIndex index) {
        Check(index);
        return items[index];
    }
    const T& operator[](UIndex index) const {
        Check(index);
        return items[index];
    }
    T& GetFirst() { return (*this)[0]; }
    const T& GetFirst() const { return (*this)[0]; }
    T& GetLast() { return (*this)[GetSize() - 1]; }
    const T& GetLast() const { return (*this)[GetSize() - 1]; }

    void Push(const T& item) { items.push_back(item); }
    void Push(T&& item) { items.push_back(std::move(item)); }
    template <class... Args> T& PushNew(Args&&... args) {
        return items.emplace_back(std::forward<Args>(args)...);
    }
    // Inserts before index; index == GetSize() appends.
    void Insert(UIndex index, const T& item) {
        if (index > items.size()) {
            throw IndexOutOfRangeException();
        }
        items.insert(items.begin() + index, item);
    }
    // Removes the element at index; the rest keep their order.
    void Delete(UIndex index) {
        Check(index);
        items.erase(items.begin() + index);
    }
    void DeleteLast() {
        Check(GetSize() - 1);
        items.pop_back();
    }
    void Clear() noexcept { items.clear(); }
    void Reserve(USize capacity) { items.reserve(capacity); }

    // Index of the first element equal to value, -1 when there is none.
    Int32 FindFirst(const T& value) const {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (KeyEqual<T>{}(items[i], value)) {
                return static_cast<Int32>(i);
            }
        }
        return -1;
    }
    bool Contains(const T& value) const { return FindFirst(value) >= 0; }

    iterator begin() noexcept { return items.begin(); }
    iterator end() noexcept { return items.end(); }
    const_iterator begin() const noexcept { return items.begin(); }
    const_iterator end() const noexcept { return items.end(); }

    bool operator==(const Array& other) const { return items == other.items; }

private:
    void Check(UIndex index) const {
        if (index >= items.size()) {
            throw IndexOutOfRangeException();
        }
    }

    std::vector<T> items;
};

// ---------------------------------------------------------------------------------------------------
// Pair.

template <class A, class B> struct Pair {
    A first{};
    B second{};

    Pair() = default;
    Pair(const A& a, const B& b) : first(a), second(b) {}

    bool operator==(const Pair& other) const {
        return KeyEqual<A>{}(first, other.first) && KeyEqual<B>{}(second, other.second);
    }
};

// ---------------------------------------------------------------------------------------------------
// HashTable: lookup by key; iteration visits the entries in the order they were added. Add keeps an
// existing entry, so the first value added for a key stays.

template <class K, class V> class HashTable {
public:
    struct Entry {
        const K key;
        V value;
    };
    using iterator = typename std::vector<Entry>::iterator;
    using const_iterator = typename std::vector<Entry>::const_iterator;

    HashTable() = default;
    HashTable(const HashTable&) = default;
    HashTable(HashTable&&) noexcept = default;
    HashTable& operator=(HashTable other) noexcept {
        entries.swap(other.entries);
        index.swap(other.index);
        return *this;
    }

    // Adds the entry when the key is absent and answers true; answers false and changes nothing when
    // the key is present.
    bool Add(const K& key, const V& value) {
        if (index.find(key) != index.end()) {
            return false;
        }
        entries.push_back(Entry{key, value});
        try {
            index.emplace(key, entries.size() - 1);
        } catch (...) {
            entries.pop_back();
            throw;
        }
        return true;
    }
    // Adds the entry or replaces the value of an existing one.
    void Put(const K& key, const V& value) {
        if (V* found = GetPtr(key)) {
            *found = value;
        } else {
            Add(key, value);
        }
    }

    bool ContainsKey(const K& key) const { return index.find(key) != index.end(); }

    // The value for key; raises KeyNotFoundException when the key is absent.
    V& Get(const K& key) {
        if (V* found = GetPtr(key)) {
            return *found;
        }
        throw KeyNotFoundException();
    }
    const V& Get(const K& key) const { return const_cast<HashTable*>(this)->Get(key); }
    // The value for key, or null when the key is absent.
    V* GetPtr(const K& key) {
        const auto it = index.find(key);
        return it == index.end() ? nullptr : &entries[it->second].value;
    }
    const V* GetPtr(const K& key) const { return const_cast<HashTable*>(this)->GetPtr(key); }
    // The value of an existing key, for reading or assignment; raises KeyNotFoundException when the key
    // is absent (use Add or Put to add entries).
    V& operator[](const K& key) { return Get(key); }
    const V& operator[](const K& key) const { return Get(key); }

    void Clear() noexcept {
        index.clear();
        entries.clear();
    }
    USize GetSize() const noexcept { return static_cast<USize>(entries.size()); }
    bool IsEmpty() const noexcept { return entries.empty(); }

    iterator begin() noexcept { return entries.begin(); }
    iterator end() noexcept { return entries.end(); }
    const_iterator begin() const noexcept { return entries.begin(); }
    const_iterator end() const noexcept { return entries.end(); }

private:
    std::vector<Entry> entries;
    std::unordered_map<K, std::size_t, Hasher<K>, KeyEqual<K>> index;
};

// ---------------------------------------------------------------------------------------------------
// HashSet: membership; iteration in the order of adding.

template <class T> class HashSet {
public:
    using const_iterator = typename std::vector<T>::const_iterator;

    HashSet() = default;
    HashSet(std::initializer_list<T> items) {
        for (const T& item : items) {
            Add(item);
        }
    }

    // Answers true when the item was added, false when it was present.
    bool Add(const T& item) {
        if (!index.emplace(item, items.size()).second) {
            return false;
        }
        try {
            items.push_back(item);
        } catch (...) {
            index.erase(item);
            throw;
        }
        return true;
    }
    bool Contains(const T& item) const { return index.find(item) != index.end(); }
    void Clear() noexcept {
        index.clear();
        items.clear();
    }
    USize GetSize() const noexcept { return static_cast<USize>(items.size()); }
    bool IsEmpty() const noexcept { return items.empty(); }

    const_iterator begin() const noexcept { return items.begin(); }
    const_iterator end() const noexcept { return items.end(); }

private:
    std::vector<T> items;
    std::unordered_map<T, std::size_t, Hasher<T>, KeyEqual<T>> index;
};

// ---------------------------------------------------------------------------------------------------
// Guid: a 128-bit identifier.
//
// The 16 bytes are the host's GUID record: a 32-bit, two 16-bit fields in the machine's byte order,
// then 8 single bytes. The text form is the fields in upper-case hexadecimal, 8-4-4-4-12 digits
// ("6F9619FF-8B86-D011-B42D-00C04FC964FF"). Text is read with or without surrounding braces and in
// either case; text that is no GUID gives the null GUID.

class KVROOT_API Guid {
public:
    Guid() noexcept = default;
    explicit Guid(const void* bytes16) noexcept;
    explicit Guid(const UniString& text) noexcept;
    explicit Guid(const char* text) noexcept;

    template <class T> static Guid FromBytes(const T& record) noexcept {
        static_assert(sizeof(T) == 16, "a GUID record has 16 bytes");
        return Guid(static_cast<const void*>(&record));
    }
    template <class T> T ToBytes() const noexcept {
        static_assert(sizeof(T) == 16, "a GUID record has 16 bytes");
        static_assert(std::is_trivially_copyable_v<T>, "a GUID record is plain data");
        T record;
        CopyTo(&record);
        return record;
    }

    // A new random GUID (version 4).
    static Guid Generate();
    // Reads text; answers false (and leaves out unchanged) when it is no GUID.
    static bool Parse(const char* text, Guid& out) noexcept;

    // True when this is not the null GUID.
    bool IsValid() const noexcept;
    bool IsNull() const noexcept { return !IsValid(); }

    UniString ToUniString() const;
    // Writes the NUL-terminated text form (36 characters) into a buffer of at least 64 bytes; answers
    // the buffer.
    char* ConvertToString(char* buffer64) const noexcept;
    void CopyTo(void* bytes16) const noexcept;

    bool operator==(const Guid& other) const noexcept { return std::memcmp(bytes, other.bytes, 16) == 0; }
    bool operator<(const Guid& other) const noexcept { return std::memcmp(bytes, other.bytes, 16) < 0; }
    std::size_t GetHashValue() const noexcept { return Detail::HashBytes(bytes, 16); }

private:
    unsigned char bytes[16] = {};
};

inline const Guid NULLGuid{};

// ---------------------------------------------------------------------------------------------------
// Owner: the single owner of a heap object (one pointer, empty when null). What it still holds when it
// ends is deleted.

template <class T> class Owner {
public:
    Owner() noexcept = default;
    Owner(std::nullptr_t) noexcept {}
    explicit Owner(T* object) noexcept : ptr(object) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Owner(Owner<U>&& other) noexcept : ptr(other.Release()) {}
    Owner(Owner&& other) noexcept : ptr(other.Release()) {}
    Owner& operator=(Owner&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    ~Owner() { delete ptr; }

    T* Get() const noexcept { return ptr; }
    T* Release() noexcept {
        T* object = ptr;
        ptr = nullptr;
        return object;
    }
    void Reset(T* object = nullptr) noexcept {
        T* old = ptr;
        ptr = object;
        delete old;
    }
    bool IsNull() const noexcept { return ptr == nullptr; }
    explicit operator bool() const noexcept { return ptr != nullptr; }

    T& operator*() const {
        if (ptr == nullptr) {
            throw NullReferenceException();
        }
        return *ptr;
    }
    T* operator->() const {
        if (ptr == nullptr) {
            throw NullReferenceException();
        }
        return ptr;
    }

private:
    T* ptr = nullptr;
};

// ---------------------------------------------------------------------------------------------------
// Ref: a counted reference. The last release deletes the object (through its virtual destructor when
// it has one). Using an empty reference raises NullReferenceException. The count is atomic.

class Counter {
public:
    Counter() noexcept = default;
    Counter(const Counter&) = delete;
    Counter& operator=(const Counter&) = delete;
    void Acquire() noexcept { count.fetch_add(1, std::memory_order_relaxed); }
    // Answers true when this was the last reference.
    bool Release() noexcept { return count.fetch_sub(1, std::memory_order_acq_rel) == 1; }
    long Get() const noexcept { return count.load(std::memory_order_relaxed); }

private:
    std::atomic<long> count{1};
};

template <class T, class C = Counter> class Ref {
public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    // Takes ownership of a new object.
    Ref(T* object) : ptr(object) { // NOLINT: implicit on purpose
        if (object != nullptr) {
            try {
                counter = new C();
            } catch (...) {
                delete object;
                throw;
            }
        }
    }
    Ref(const Ref& other) noexcept : ptr(other.ptr), counter(other.counter) { Acquire(); }
    Ref(Ref&& other) noexcept : ptr(other.ptr), counter(other.counter) {
        other.ptr = nullptr;
        other.counter = nullptr;
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U, C>& other) noexcept : ptr(other.ptr), counter(other.counter) {
        Acquire();
    }
    Ref& operator=(Ref other) noexcept {
        std::swap(ptr, other.ptr);
        std::swap(counter, other.counter);
        return *this;
    }
    ~Ref() { Clear(); }

    void Clear() noexcept {
        T* object = ptr;
        C* c = counter;
        ptr = nullptr;
        counter = nullptr;
        if (c != nullptr && c->Release()) {
            delete c;
            delete object;
        }
    }

    T* Get() const noexcept { return ptr; }
    bool IsNull() const noexcept { return ptr == nullptr; }
    explicit operator bool() const noexcept { return ptr != nullptr; }
    long GetRefCount() const noexcept { return counter != nullptr ? counter->Get() : 0; }

    T& operator*() const {
        if (ptr == nullptr) {
            throw NullReferenceException();
        }
        return *ptr;
    }
    T* operator->() const {
        if (ptr == nullptr) {
            throw NullReferenceException();
        }
        return ptr;
    }

    bool operator==(const Ref& other) const noexcept { return ptr == other.ptr; }
    bool operator==(std::nullptr_t) const noexcept { return ptr == nullptr; }

private:
    template <class U, class D> friend class Ref;
    void Acquire() noexcept {
        if (counter != nullptr) {
            counter->Acquire();
        }
    }

    T* ptr = nullptr;
    C* counter = nullptr;
};

template <class T, class... Args> Ref<T> NewRef(Args&&... args) {
    return Ref<T>(new T(std::forward<Args>(args)...));
}

} // namespace KV

template <> struct std::hash<KV::UniString> {
    std::size_t operator()(const KV::UniString& s) const noexcept { return s.GetHashValue(); }
};
template <> struct std::hash<KV::String> {
    std::size_t operator()(const KV::String& s) const noexcept {
        return std::hash<std::string>{}(s.ToStdString());
    }
};
template <> struct std::hash<KV::Guid> {
    std::size_t operator()(const KV::Guid& g) const noexcept { return g.GetHashValue(); }
};
template <class A, class B> struct std::hash<KV::Pair<A, B>> {
    std::size_t operator()(const KV::Pair<A, B>& p) const noexcept {
        return KV::Detail::CombineHash(KV::Hasher<A>{}(p.first), KV::Hasher<B>{}(p.second));
    }
};

using KV::KVCharCode;

// ---------------------------------------------------------------------------------------------------
// Memory blocks.
//
// A pointer block is a block of bytes that knows its size. A handle is a pointer to a master pointer
// that points to such a block, so that the block can move when it is resized. Every block is zeroed
// when it is allocated or grown. All functions accept null where a handle or pointer is expected.

using GSSize = std::int64_t;
using GSErr = std::int32_t;
using GSPtr = char*;
using GSConstPtr = const char*;
using GSHandle = char**;
using GSConstHandle = const char* const*;

constexpr GSErr NoError = 0;
constexpr GSErr ErrParam = -50;       // a negative size or a missing output argument
constexpr GSErr ErrMemoryFull = -108; // the block could not be allocated

constexpr int ALLOCATE_CLEAR = 1; // accepted for clarity: blocks are always zeroed

extern "C" {
// A new handle with a zeroed block of size bytes; null when size is negative or memory is full.
KVROOT_API GSHandle BMAllocateHandle(GSSize size, int flags, int reserved);
// A new zeroed pointer block; null when size is negative or memory is full.
KVROOT_API GSPtr BMAllocatePtr(GSSize size, int flags, int reserved);
// Resizes the handle's block, keeping its bytes (new bytes are zeroed); null when it cannot (the
// handle then stays as it was).
KVROOT_API GSHandle BMReallocHandle(GSHandle handle, GSSize newSize, int flags, int reserved);
// Makes *dst a new handle with a copy of src's block; the caller owns it. A null src gives a null *dst
// and NoError. Answers ErrParam for a null dst and ErrMemoryFull (with *dst null) when out of memory.
KVROOT_API GSErr BMHandleToHandle(GSConstHandle src, GSHandle* dst);
// Frees the handle and its block and sets *handle to null.
KVROOT_API void BMKillHandle(GSHandle* handle);
KVROOT_API void BMKillPtr(GSPtr* ptr);
// Size of the block in bytes; 0 for null.
KVROOT_API GSSize BMGetHandleSize(GSConstHandle handle);
KVROOT_API GSSize BMGetPtrSize(GSConstPtr ptr);
KVROOT_API void BNFillMemory(void* dst, GSSize size, int value);
KVROOT_API void BNZeroMemory(void* dst, GSSize size);
KVROOT_API void BNCopyMemory(void* dst, const void* src, GSSize size);

// ---------------------------------------------------------------------------------------------------
// Debug output. DBPrintf formats like printf and hands the text to the debug sink; the default sink
// writes to standard error. KVRoot_SetDebugSink installs another sink (null restores the default) and
// answers the previous one.

using KVRoot_DebugSink = void (*)(const char* text);
KVROOT_API void DBPrintf(const char* format, ...) KVROOT_PRINTF(1, 2);
KVROOT_API KVRoot_DebugSink KVRoot_SetDebugSink(KVRoot_DebugSink sink);

// ---------------------------------------------------------------------------------------------------
// Image start-up deferral.
//
// A bundle's start-up function asks KVRoot_DelayInitImage(itself) first. While the host has deferral
// switched on (KVRoot_SetDeferImageInit(true)), the call records the function and answers true: the
// function returns at once and is called again by KVRoot_RunDeferredImageInits. Otherwise it answers
// false and the function does its work now. A function recorded twice runs once.

using KVRoot_ImageInitFunction = int (*)();
KVROOT_API bool KVRoot_DelayInitImage(KVRoot_ImageInitFunction initFunction);
KVROOT_API void KVRoot_SetDeferImageInit(bool defer);
// Calls the recorded functions in the order they were recorded (during these calls
// KVRoot_DelayInitImage answers false) and forgets them; answers how many ran.
KVROOT_API int KVRoot_RunDeferredImageInits();
// Forgets recorded functions whose address lies in [begin, end) (for an image about to be unloaded);
// answers how many were forgotten.
KVROOT_API int KVRoot_ForgetDeferredImageInits(const void* begin, const void* end);
}
