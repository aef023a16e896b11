// A forwarding call through a real bundle against a direct call of the same host function through the
// same kind of function pointer, for each of the four call shapes and both interface versions (version
// 29 has no function that passes the registration object). The forwarding function reads its slot and
// the client handle or registration object and calls; the difference between the two is its whole cost.

#include <benchmark/benchmark.h>

#include "HostTable.hpp"

namespace {

using namespace HostTable;

// An arbitrary non-null value that is compared or passed on but not dereferenced by the host
// functions below.
void* const kClient = reinterpret_cast<void*>(0xC11E47);

// Being noinline and marking its arguments as used keeps the call and its arguments real, so both
// sides of the comparison measure a true call. The parameter list has to match the Proc type in
// BM_DirectClient, because the slot is cast back to that type.
__attribute__((noinline)) GSErrCode HostElemList(void* client, const API_ElemType& type,
                                                 KV::Array<API_Guid>* list, std::uint32_t filterBits,
                                                 const API_Guid& parent) {
    benchmark::DoNotOptimize(client);
    benchmark::DoNotOptimize(list);
    return static_cast<GSErrCode>(filterBits);
}

__attribute__((noinline)) GSErrCode HostSelector(void* client, std::uint32_t code, std::int64_t p1,
                                                 std::int64_t p2, std::int64_t p3) {
    benchmark::DoNotOptimize(client);
    return static_cast<GSErrCode>(code & 1);
}

__attribute__((noinline)) GSErrCode HostDisposeMemo(API_ElementMemo* memo) {
    benchmark::DoNotOptimize(memo);
    return 0;
}

__attribute__((noinline)) GSErrCode HostImportFormat(Linkbase::AddOn* addOn,
                                                     const API_AttributeImportFormat& format) {
    benchmark::DoNotOptimize(addOn);
    return 0;
}

// The slots of the four functions in each version.
struct Slots {
    int client;   // QXAPI_Element_GetElemList
    int selector; // the project command entry (QXAPI_View_ZoomToSelected)
    int bare;     // QXAPI_DisposeElemMemoHdls
    int addOn;    // QXAPI_AddOnIntegration_RegisterAttributeImportFormat (version 27 only)
};
// The indexes must agree with the layout the bundle was built for, otherwise a forwarding function
// would find an empty slot and the benchmark would time its refusal. The -1 marks a function that
// the version lacks.
constexpr Slots kSlots27{273, 83, 310, 165};
constexpr Slots kSlots29{272, 81, 307, -1};

// Loads the bundle, fills the four slots and connects. The destructor body runs before the members
// are destroyed, so FreeData is still called while the bundle is loaded.
template <int V> struct Fixture {
    static constexpr Slots slots = V == 27 ? kSlots27 : kSlots29;
    Fixture() : bundle(V == 27 ? QX_BENCH_BUNDLE27 : QX_BENCH_BUNDLE29), table(V == 27 ? 648 : 644) {
        table[slots.client] = AsSlot(&HostElemList);
        table[slots.selector] = AsSlot(&HostSelector);
        table[slots.bare] = AsSlot(&HostDisposeMemo);
        // Keeps the -1 of version 29 from being used as an index.
        if (slots.addOn >= 0) {
            table[slots.addOn] = AsSlot(&HostImportFormat);
        }
        // The slots have to be filled by now, since the bundle takes its own copy of the table
        // when it is connected.
        record = bundle.Connect(table);
        // Stores kClient in the bundle, so the forwarding functions pass the same handle as the
        // direct calls.
        record.initializeProc(kClient);
    }
    ~Fixture() { record.freeDataProc(); }
    Bundle bundle;
    Table table;
    ExportedFuncAddrsRecord record{};
};

// One fixture per version, built on first use and kept until the program ends. The benchmarks call
// this before their loop, so loading is not timed.
template <int V> Fixture<V>& Loaded() {
    static Fixture<V> fixture;
    return fixture;
}

// ---- Direct call with the client handle -----------------------------------------------------------

template <int V> void BM_DirectClient(benchmark::State& state) {
    using Proc =
        GSErrCode (*)(void*, const API_ElemType&, KV::Array<API_Guid>*, std::uint32_t, const API_Guid&);
    // The volatile pointer is read again in each iteration, as the forwarding function reads its
    // slot, and the compiler cannot turn the call into a direct one.
    Proc volatile proc = reinterpret_cast<Proc>(Loaded<V>().table[Fixture<V>::slots.client]);
    const API_ElemType type{};
    KV::Array<API_Guid> list;
    for (auto _ : state) {
        benchmark::DoNotOptimize(proc(kClient, type, &list, 0, APINULLGuid));
    }
}
template <int V> void BM_ForwardClient(benchmark::State& state) {
    auto forward = Loaded<V>().bundle.api->Element_GetElemList;
    const API_ElemType type{};
    KV::Array<API_Guid> list;
    for (auto _ : state) {
        benchmark::DoNotOptimize(forward(type, &list, 0, APINULLGuid));
    }
}

// ---- Selector call --------------------------------------------------------------------------------

template <int V> void BM_DirectSelector(benchmark::State& state) {
    using Proc = GSErrCode (*)(void*, std::uint32_t, std::int64_t, std::int64_t, std::int64_t);
    Proc volatile proc = reinterpret_cast<Proc>(Loaded<V>().table[Fixture<V>::slots.selector]);
    for (auto _ : state) {
        benchmark::DoNotOptimize(proc(kClient, QXAPISelectorCode("DOOM"), 0, 0, 0));
    }
}
template <int V> void BM_ForwardSelector(benchmark::State& state) {
    // Takes no arguments: the code and the zeros that the direct benchmark spells out are added
    // inside the bridge, and that work is part of what is timed.
    auto forward = Loaded<V>().bundle.api->View_ZoomToSelected;
    for (auto _ : state) {
        benchmark::DoNotOptimize(forward());
    }
}

// ---- Direct call without the client handle --------------------------------------------------------

template <int V> void BM_DirectBare(benchmark::State& state) {
    using Proc = GSErrCode (*)(API_ElementMemo*);
    Proc volatile proc = reinterpret_cast<Proc>(Loaded<V>().table[Fixture<V>::slots.bare]);
    // Null is enough, because HostDisposeMemo does not look into the memo.
    API_ElementMemo* memo = nullptr;
    for (auto _ : state) {
        benchmark::DoNotOptimize(proc(memo));
    }
}
template <int V> void BM_ForwardBare(benchmark::State& state) {
    auto forward = Loaded<V>().bundle.api->DisposeElemMemoHdls;
    API_ElementMemo* memo = nullptr;
    for (auto _ : state) {
        benchmark::DoNotOptimize(forward(memo));
    }
}

// ---- Direct call with the registration object (version 27) -----------------------------------------

void BM_DirectAddOn_27(benchmark::State& state) {
    using Proc = GSErrCode (*)(Linkbase::AddOn*, const API_AttributeImportFormat&);
    Proc volatile proc = reinterpret_cast<Proc>(Loaded<27>().table[kSlots27.addOn]);
    // Just an address is needed for the reference; HostImportFormat does not read the format.
    const auto& format = *reinterpret_cast<const API_AttributeImportFormat*>(&kSlots27);
    for (auto _ : state) {
        // The fixture does not run RegisterInterface, so the forwarding function passes a null
        // registration object as well and both sides send equal arguments.
        benchmark::DoNotOptimize(proc(nullptr, format));
    }
}
void BM_ForwardAddOn_27(benchmark::State& state) {
    auto forward = Loaded<27>().bundle.api->RegisterAttributeImportFormat;
    const auto& format = *reinterpret_cast<const API_AttributeImportFormat*>(&kSlots27);
    for (auto _ : state) {
        benchmark::DoNotOptimize(forward(format));
    }
}

BENCHMARK_TEMPLATE(BM_DirectClient, 27);
BENCHMARK_TEMPLATE(BM_ForwardClient, 27);
BENCHMARK_TEMPLATE(BM_DirectSelector, 27);
BENCHMARK_TEMPLATE(BM_ForwardSelector, 27);
BENCHMARK_TEMPLATE(BM_DirectBare, 27);
BENCHMARK_TEMPLATE(BM_ForwardBare, 27);
BENCHMARK(BM_DirectAddOn_27);
BENCHMARK(BM_ForwardAddOn_27);
// Version 29 has no pair for the registration object, in line with the -1 in its slots.
BENCHMARK_TEMPLATE(BM_DirectClient, 29);
BENCHMARK_TEMPLATE(BM_ForwardClient, 29);
BENCHMARK_TEMPLATE(BM_DirectSelector, 29);
BENCHMARK_TEMPLATE(BM_ForwardSelector, 29);
BENCHMARK_TEMPLATE(BM_DirectBare, 29);
BENCHMARK_TEMPLATE(BM_ForwardBare, 29);

} // namespace

BENCHMARK_MAIN();
