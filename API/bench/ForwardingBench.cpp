// A forwarding call through a real bundle against a direct call of the same host function through the
// same kind of function pointer. The forwarding function reads its slot and the client handle and
// calls; the difference between the two is its whole cost.

#include <benchmark/benchmark.h>

#include "HostTable.hpp"

namespace {

using namespace HostTable;

// A recognisable non-null address; the host functions below take it as a value and do not read
// through it.
void* const kClient = reinterpret_cast<void*>(0xC11E47);

// Kept out of line, with its pointers marked as used, so that the compiler can neither merge the
// call into the loop nor drop the arguments. The result depends on filterBits for the same reason.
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

// The slots are filled before Connect because the bundle copies the table. Initialize then stores
// kClient, which the forwarding functions pass on. FreeData runs in the destructor body, while the
// bundle member still exists.
struct Fixture {
    Fixture() : bundle(QX_BENCH_BUNDLE27), table(648) {
        table[273] = AsSlot(&HostElemList);
        table[83] = AsSlot(&HostSelector);
        record = bundle.Connect(table);
        record.initializeProc(kClient);
    }
    ~Fixture() { record.freeDataProc(); }
    Bundle bundle;
    Table table;
    ExportedFuncAddrsRecord record{};
};

// Built on first use and shared by the four benchmarks, so loading the bundle stays outside the
// timed loops.
Fixture& Loaded() {
    static Fixture fixture;
    return fixture;
}

void BM_DirectCall(benchmark::State& state) {
    using Proc =
        GSErrCode (*)(void*, const API_ElemType&, KV::Array<API_Guid>*, std::uint32_t, const API_Guid&);
    // A volatile pointer is read again on every iteration, which gives the direct call a memory
    // load to match the slot read of the forwarding function.
    Proc volatile proc = reinterpret_cast<Proc>(Loaded().table[273]);
    const API_ElemType type{};
    KV::Array<API_Guid> list;
    for (auto _ : state) {
        benchmark::DoNotOptimize(proc(kClient, type, &list, 0, APINULLGuid));
    }
}
BENCHMARK(BM_DirectCall);

void BM_ForwardingCall(benchmark::State& state) {
    auto forward = Loaded().bundle.api->Element_GetElemList;
    const API_ElemType type{};
    KV::Array<API_Guid> list;
    for (auto _ : state) {
        benchmark::DoNotOptimize(forward(type, &list, 0, APINULLGuid));
    }
}
BENCHMARK(BM_ForwardingCall);

void BM_DirectSelectorCall(benchmark::State& state) {
    using Proc = GSErrCode (*)(void*, std::uint32_t, std::int64_t, std::int64_t, std::int64_t);
    Proc volatile proc = reinterpret_cast<Proc>(Loaded().table[83]);
    for (auto _ : state) {
        // The same code and zero parameters that View_ZoomToSelected sends, so both selector
        // benchmarks do the same host work.
        benchmark::DoNotOptimize(proc(kClient, QXAPISelectorCode("DOOM"), 0, 0, 0));
    }
}
BENCHMARK(BM_DirectSelectorCall);

void BM_ForwardingSelectorCall(benchmark::State& state) {
    auto forward = Loaded().bundle.api->View_ZoomToSelected;
    for (auto _ : state) {
        benchmark::DoNotOptimize(forward());
    }
}
BENCHMARK(BM_ForwardingSelectorCall);

} // namespace

BENCHMARK_MAIN();
