// A host's side of the bridge for tests: loading fresh copies of a bundle, and tables of recording host
// functions with the exact signatures that the bridge calls.
#pragma once

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "TestAddOnApi.hpp"

namespace HostTable {

using FuncPtr = void (*)();
using Table = std::vector<FuncPtr>;

// One call that reached the host: the slot and every argument as a 64-bit value (references and
// pointers as addresses).
struct Call {
    int slot;
    std::vector<std::int64_t> args;
};

inline std::vector<Call>& Calls() {
    static std::vector<Call> calls;
    return calls;
}
// What the recorder of a slot answers (0 when not set).
inline std::map<int, std::int64_t>& Answers() {
    static std::map<int, std::int64_t> answers;
    return answers;
}
inline void Reset() {
    Calls().clear();
    Answers().clear();
}

// An argument as the host function received it: references and pointers as the address, integers,
// enumerations and bool by value (widened as their type is), floating-point values by their bits.
template <class A, class V> std::int64_t Capture(V& value) {
    if constexpr (std::is_reference_v<A>) {
        return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(&value));
    } else if constexpr (std::is_pointer_v<A>) {
        return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(value));
    } else if constexpr (std::is_enum_v<A> || std::is_integral_v<A>) {
        return static_cast<std::int64_t>(value);
    } else if constexpr (std::is_floating_point_v<A>) {
        std::int64_t bits = 0;
        std::memcpy(&bits, &value, sizeof(value));
        return bits;
    } else {
        return 0;
    }
}

// What a recording host function answers for a value: the value itself, or for a record its bytes made
// from the value.
template <class R> R AnswerAs(std::int64_t value) {
    if constexpr (std::is_void_v<R>) {
        return;
    } else if constexpr (std::is_pointer_v<R>) {
        return reinterpret_cast<R>(static_cast<std::intptr_t>(value));
    } else if constexpr (std::is_class_v<R>) {
        static_assert(std::is_trivially_copyable_v<R>);
        unsigned char bytes[sizeof(R)];
        for (std::size_t i = 0; i < sizeof(R); ++i) {
            bytes[i] = static_cast<unsigned char>((static_cast<std::uint64_t>(value) >> (8 * (i % 8))) ^ i);
        }
        R answer;
        std::memcpy(&answer, bytes, sizeof(R));
        return answer;
    } else {
        return static_cast<R>(value);
    }
}

// The bytes of AnswerAs<R>(value) into out (16 bytes, zero beyond the answer); the answer's size, 0 for
// a function without answer.
template <class R> int AnswerBytes(std::int64_t value, unsigned char* out) {
    std::memset(out, 0, 16);
    if constexpr (std::is_void_v<R>) {
        return 0;
    } else {
        const R answer = AnswerAs<R>(value);
        static_assert(sizeof(R) <= 16);
        std::memcpy(out, &answer, sizeof(R));
        return static_cast<int>(sizeof(R));
    }
}

// One generated function as its recorder answers it (API/generated/recorders27.cpp, recorders29.cpp).
struct RecordedRow {
    const char* id;
    int (*answerBytes)(std::int64_t value, unsigned char* out);
};

template <int Slot, class R, class... A> R ClientRecorder(void* client, A... args) {
    Calls().push_back({Slot, {Capture<void*>(client), Capture<A>(args)...}});
    return AnswerAs<R>(Answers()[Slot]);
}
template <int Slot, class R, class... A> R AddOnRecorder(Linkbase::AddOn* addOn, A... args) {
    Calls().push_back({Slot, {Capture<void*>(addOn), Capture<A>(args)...}});
    return AnswerAs<R>(Answers()[Slot]);
}
template <int Slot, class R, class... A> R BareRecorder(A... args) {
    Calls().push_back({Slot, {Capture<A>(args)...}});
    return AnswerAs<R>(Answers()[Slot]);
}
template <int Slot>
GSErrCode Selector3(void* client, std::uint32_t code, std::int64_t p1, std::int64_t p2, std::int64_t p3) {
    Calls().push_back({Slot, {Capture<void*>(client), static_cast<std::int64_t>(code), p1, p2, p3}});
    return AnswerAs<GSErrCode>(Answers()[Slot]);
}
template <int Slot>
GSErrCode Selector4(void* client, std::uint32_t code, std::int64_t p1, std::int64_t p2, std::int64_t p3,
                    std::int64_t p4) {
    Calls().push_back({Slot, {Capture<void*>(client), static_cast<std::int64_t>(code), p1, p2, p3, p4}});
    return AnswerAs<GSErrCode>(Answers()[Slot]);
}
template <int Slot>
GSErrCode Selector5(void* client, std::uint32_t code, std::int64_t p1, std::int64_t p2, std::int64_t p3,
                    std::int64_t p4, std::int64_t p5) {
    Calls().push_back({Slot, {Capture<void*>(client), static_cast<std::int64_t>(code), p1, p2, p3, p4, p5}});
    return AnswerAs<GSErrCode>(Answers()[Slot]);
}

// A host function for a slot that no test expects to be called: it records the call without arguments.
template <int Slot> void Trap() {
    Calls().push_back({Slot, {}});
}

template <std::size_t... S> Table TrapTable(std::index_sequence<S...>) {
    return Table{reinterpret_cast<FuncPtr>(&Trap<static_cast<int>(S)>)...};
}
// A full table of the given size whose every slot records that it was called.
inline Table FullTrapTable(std::size_t size) {
    Table table = TrapTable(std::make_index_sequence<648>());
    table.resize(size);
    return table;
}

template <class F> FuncPtr AsSlot(F* function) {
    return reinterpret_cast<FuncPtr>(function);
}

// A direct call with the client handle first, for a bridge function of type R(A...).
template <int Slot, class R, class... A> void InstallClient(Table& table, R (*)(A...)) {
    table.at(Slot) = AsSlot(&ClientRecorder<Slot, R, A...>);
}
template <int Slot, class R, class... A> void InstallBare(Table& table, R (*)(A...)) {
    table.at(Slot) = AsSlot(&BareRecorder<Slot, R, A...>);
}
template <int Slot> void InstallSelector(Table& table, int params) {
    table.at(Slot) = params == 3   ? AsSlot(&Selector3<Slot>)
                     : params == 4 ? AsSlot(&Selector4<Slot>)
                                   : AsSlot(&Selector5<Slot>);
}

// The six selector entries of a version, recording.
inline void InstallSelectors(Table& table, int version) {
    if (version == 27) {
        InstallSelector<79>(table, 3);
        InstallSelector<80>(table, 3);
        InstallSelector<81>(table, 5);
        InstallSelector<82>(table, 4);
        InstallSelector<83>(table, 3);
        InstallSelector<84>(table, 4);
    } else {
        InstallSelector<77>(table, 3);
        InstallSelector<78>(table, 3);
        InstallSelector<79>(table, 5);
        InstallSelector<80>(table, 4);
        InstallSelector<81>(table, 3);
        InstallSelector<82>(table, 4);
    }
}

inline std::int64_t Address(const void* p) {
    return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(p));
}

// Copies the folder of a bundle's shared object into folder (created); answers the copy's file.
inline std::filesystem::path CopyBundleFolder(const std::filesystem::path& bundleFile,
                                              const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(bundleFile.parent_path())) {
        fs::copy(entry.path(), folder / entry.path().filename(), fs::copy_options::overwrite_existing);
    }
    return folder / bundleFile.filename();
}

// A temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/qxapi-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        path = pattern;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

// A bundle copied to a folder of its own and loaded from there, so that every test gets a freshly
// initialised image.
class Bundle {
public:
    // sourceFile: the bundle's shared object; folderPath: where the copy of its folder goes (created;
    // empty for a new temporary folder).
    Bundle(const std::string& sourceFile, std::filesystem::path folderPath = {}) {
        namespace fs = std::filesystem;
        const fs::path source(sourceFile);
        if (folderPath.empty()) {
            char pattern[] = "/tmp/qxapi-bundle-XXXXXX";
            if (mkdtemp(pattern) == nullptr) {
                throw std::runtime_error("cannot make a temporary folder");
            }
            cleanup = pattern;
            folderPath = fs::path(pattern) / source.parent_path().filename();
        }
        folder = folderPath;
        file = CopyBundleFolder(source, folderPath);
        handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            throw std::runtime_error(std::string("dlopen failed: ") + dlerror());
        }
        getExported = reinterpret_cast<GetExportedFuncAddrsProc*>(dlsym(handle, "GetExportedFuncAddrs"));
        setImported = reinterpret_cast<SetImportedFuncAddrsProc*>(dlsym(handle, "SetImportedFuncAddrs"));
        auto* get = reinterpret_cast<QXTestAddOnGetProc*>(dlsym(handle, "QXTestAddOnGet"));
        if (getExported == nullptr || setImported == nullptr || get == nullptr) {
            throw std::runtime_error("the bundle lacks an export");
        }
        api = get();
    }
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;
    ~Bundle() {
        dlclose(handle);
        std::error_code ignored;
        if (!cleanup.empty()) {
            std::filesystem::remove_all(cleanup, ignored);
        }
    }

    // GetExportedFuncAddrs into record.
    ExportedFuncAddrsRecord Exported() const {
        ExportedFuncAddrsRecord record{};
        getExported(&record);
        return record;
    }
    // GetExportedFuncAddrs, then SetImportedFuncAddrs with the table.
    ExportedFuncAddrsRecord Connect(const Table& table) const {
        ExportedFuncAddrsRecord record = Exported();
        setImported(table.data());
        return record;
    }

    void* handle = nullptr;
    std::filesystem::path folder;
    std::filesystem::path file;
    std::filesystem::path cleanup;
    GetExportedFuncAddrsProc* getExported = nullptr;
    SetImportedFuncAddrsProc* setImported = nullptr;
    const QXTestAddOn* api = nullptr;
};

} // namespace HostTable
