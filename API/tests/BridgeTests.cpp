// The bridge as a host meets it: a test add-on bundle is loaded from disk, its two exported functions
// and its life-cycle callbacks are called through the exchanged record, and its forwarding functions
// reach a table of recording host functions.

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "Connected.hpp"

using namespace HostTable;

namespace {

// The element list: slot 273 in version 27, 272 in version 29.
void InstallElemList(Table& table, int version, const QXTestAddOn& api) {
    // InstallClient takes the slot as a template argument, so it has to be a constant; a run-time
    // version can select it just through a branch like this one.
    if (version == 27) {
        InstallClient<273>(table, api.Element_GetElemList);
    } else {
        InstallClient<272>(table, api.Element_GetElemList);
    }
}
// The client handle that a forwarding function passes right now.
std::int64_t ClientPassed(const QXTestAddOn& api) {
    // Empties the call log first, so the check below counts this one call. Tests that use this
    // helper lose whatever was recorded before.
    Calls().clear();
    KV::Array<API_Guid> list;
    api.Element_GetElemList(API_ElemType{}, &list, 0, APINULLGuid);
    EXPECT_EQ(Calls().size(), 1u);
    // The client handle is the first argument recorded. The answer is 0 when null was passed and
    // -1 when no call arrived, so the two cases can be told apart.
    return Calls().empty() ? -1 : Calls()[0].args[0];
}

// The parameter is the interface version, 27 or 29, and selects the bundle file, the table size
// and the slot numbers in each test.
class BothVersions : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(Bridge, BothVersions, ::testing::Values(27, 29),
                         [](const auto& info) { return "v" + std::to_string(info.param); });

// ---- Exchange of tables and life-cycle callbacks --------------------------------------------------

TEST_P(BothVersions, ExportedRecordIsFilledWholeFromARecordFullOfOtherBytes) {
    const int version = GetParam();
    Bundle bundle(BundleFile(version));
    // The record is examined as plain bytes, so gaps and reserved parts are checked together with
    // the named fields.
    unsigned char bytes[120];
    // Starting from 0xA5 instead of 0 reveals each byte that the bridge would leave unwritten;
    // with a zeroed buffer a missing clear would go unnoticed.
    std::memset(bytes, 0xA5, sizeof(bytes));
    bundle.getExported(reinterpret_cast<ExportedFuncAddrsRecord*>(bytes));

    std::uint32_t word;
    std::int32_t stamp;
    std::memcpy(&word, bytes, 4);
    std::memcpy(&stamp, bytes + 40, 4);
    // The upper 16 bits hold the version, 0x1B being 27 and 0x1D being 29, and the lower 16 bits
    // hold 1.
    EXPECT_EQ(word, version == 27 ? 0x001B0001u : 0x001D0001u);
    EXPECT_EQ(stamp, version == 27 ? 27000 : 29000);
    // Bytes 4 to 7 are the gap between the 4-byte version word and the first pointer, which starts
    // at byte 8.
    for (int i = 4; i < 8; ++i) {
        EXPECT_EQ(bytes[i], 0) << "byte " << i;
    }
    // The stamp ends at byte 44; the rest of the 120 bytes has to be zero.
    for (int i = 44; i < 120; ++i) {
        EXPECT_EQ(bytes[i], 0) << "byte " << i;
    }
    // The four callbacks lie at bytes 8, 16, 24 and 32. They are compared with null just for being
    // present; the following tests call them.
    for (int offset = 8; offset < 40; offset += 8) {
        void* proc;
        std::memcpy(&proc, bytes + offset, 8);
        EXPECT_NE(proc, nullptr) << "callback at byte " << offset;
    }
}

TEST_P(BothVersions, CallbacksRefuseUntilTheTableArrivesAndChangeNothing) {
    const int version = GetParam();
    Bundle bundle(BundleFile(version));
    // Reads the exported record without handing over a table, so the bundle is still in the state
    // in which its callbacks refuse.
    const ExportedFuncAddrsRecord record = bundle.Exported();
    const QXTestAddOnState& state = *bundle.api->state;
    API_EnvirParams envir;

    // The refusals differ: the environment check answers 0, the other three answer the general
    // error.
    EXPECT_EQ(record.checkEnvironmentProc(&envir), 0);
    EXPECT_EQ(record.registerInterfaceProc(kAddOn), kGeneral);
    EXPECT_EQ(record.initializeProc(kClient), kGeneral);
    EXPECT_EQ(record.freeDataProc(), kGeneral);
    // The four counters only count up, so a sum of 0 proves that none of the add-on's functions
    // ran.
    EXPECT_EQ(state.checkEnvironmentCalls + state.registerInterfaceCalls + state.initializeCalls +
                  state.freeDataCalls,
              0);
    EXPECT_TRUE(envir.addOnName.IsEmpty());

    // The refused Initialize stored no client handle.
    Table table(TableSize(version));
    InstallElemList(table, version, *bundle.api);
    Reset();
    bundle.setImported(table.data());
    // The table has now arrived but Initialize has not been repeated. Had the refused call stored
    // kClient, it would show up here instead of null.
    EXPECT_EQ(ClientPassed(*bundle.api), 0);
}

TEST_P(BothVersions, CallbacksForwardToTheAddOnAndPassItsAnswersOn) {
    const int version = GetParam();
    Bundle bundle(BundleFile(version));
    QXTestAddOnState& state = *bundle.api->state;
    // A table of empty slots is enough, because the callbacks test whether a table has arrived and
    // not what it contains.
    const ExportedFuncAddrsRecord record = bundle.Connect(Table(TableSize(version)));
    // Four different answers, among them a negative one and the largest 32-bit value, show that
    // each callback returns the answer of its own function and does not convert it.
    state.checkEnvironmentAnswer = 7;
    state.registerInterfaceAnswer = APIErrBadValue;
    state.initializeAnswer = -5;
    state.freeDataAnswer = 0x7FFFFFFF;

    API_EnvirParams envir;
    EXPECT_EQ(record.checkEnvironmentProc(&envir), 7);
    // The add-on receives the host's own record and not a copy, which is why the name it writes
    // there is visible in the next check.
    EXPECT_EQ(state.lastEnvir, &envir);
    EXPECT_EQ(envir.addOnName, "Test add-on");
    EXPECT_EQ(record.registerInterfaceProc(kAddOn), APIErrBadValue);
    EXPECT_EQ(record.initializeProc(kClient), -5);
    EXPECT_EQ(record.freeDataProc(), 0x7FFFFFFF);
    EXPECT_EQ(state.checkEnvironmentCalls, 1);
    EXPECT_EQ(state.registerInterfaceCalls, 1);
    EXPECT_EQ(state.initializeCalls, 1);
    EXPECT_EQ(state.freeDataCalls, 1);
}

// A failed Initialize keeps the client handle, a failed FreeData clears it, and afterwards forwarding
// functions pass null instead of refusing.
TEST_P(BothVersions, ClientHandleIsKeptAfterAFailedInitializeAndClearedAfterAFailedFreeData) {
    const int version = GetParam();
    Bundle bundle(BundleFile(version));
    QXTestAddOnState& state = *bundle.api->state;
    Table table(TableSize(version));
    InstallElemList(table, version, *bundle.api);
    const ExportedFuncAddrsRecord record = bundle.Connect(table);
    state.initializeAnswer = APIErrGeneral;
    state.freeDataAnswer = APIErrGeneral;
    Reset();

    // Connecting does not initialize, so null is passed up to here.
    EXPECT_EQ(ClientPassed(*bundle.api), 0);
    ASSERT_EQ(record.initializeProc(kClient), APIErrGeneral);
    // The bridge stores the handle before it runs the add-on's Initialize and does not take it
    // back on an error.
    EXPECT_EQ(ClientPassed(*bundle.api), Address(kClient));
    ASSERT_EQ(record.freeDataProc(), APIErrGeneral);
    // The handle is cleared when the callback returns, whatever FreeData answered. The forwarding
    // function still works and passes null.
    EXPECT_EQ(ClientPassed(*bundle.api), 0);
}

TEST_P(BothVersions, SetImportedFuncAddrsCopiesTheTableAndASecondCallReplacesIt) {
    const int version = GetParam();
    Bundle bundle(BundleFile(version));
    Table table(TableSize(version));
    InstallElemList(table, version, *bundle.api);
    bundle.Connect(table);
    Reset();
    // All entries of the host's own table become null, yet the next call still reaches the
    // recorder.
    table.assign(table.size(), nullptr); // the bundle keeps its own copy
    EXPECT_EQ(ClientPassed(*bundle.api), 0);

    // The same table, now empty, replaces the bundle's copy as a whole; the slot that worked a
    // moment ago answers the missing function.
    EXPECT_EQ(bundle.setImported(table.data()), 0);
    KV::Array<API_Guid> list;
    EXPECT_EQ(bundle.api->Element_GetElemList(API_ElemType{}, &list, 0, APINULLGuid), kMissing);
}

// A host that passes no record or no table changes nothing.
TEST_P(BothVersions, NullRecordOrTableFromTheHostIsIgnored) {
    const int version = GetParam();
    Bundle bundle(BundleFile(version));
    // There is nothing to check afterwards: the call just has to return without writing through
    // the null pointer.
    bundle.getExported(nullptr);
    EXPECT_EQ(bundle.setImported(nullptr), 0);
    API_EnvirParams envir;
    // The null table must not count as arrived, otherwise the add-on would be asked here.
    EXPECT_EQ(bundle.Exported().checkEnvironmentProc(&envir), 0) << "still no table";

    Table table(TableSize(version));
    InstallElemList(table, version, *bundle.api);
    bundle.Connect(table);
    Reset();
    // A null table after a good one must neither empty the slots nor end the connection.
    EXPECT_EQ(bundle.setImported(nullptr), 0);
    EXPECT_EQ(ClientPassed(*bundle.api), 0) << "the table stays";
}

// The table is read up to its last slot and not beyond: it ends at an unreadable page.
TEST_P(BothVersions, SetImportedFuncAddrsReadsExactlyTheTableOfItsVersion) {
    const int version = GetParam();
    Bundle bundle(BundleFile(version));
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t bytes = TableSize(version) * sizeof(FuncPtr);
    // Rounds the table up to whole pages and adds one for the guard. With pages of 4096 bytes and
    // version 27, 648 slots of 8 bytes take 5184 bytes, which need two pages; with the guard the
    // length is 12288.
    const std::size_t length = ((bytes + page - 1) / page + 1) * page;
    void* area = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    char* guard = static_cast<char*>(area) + length - page;
    // After this, reading a single byte of the last page ends the process with a fault, so a copy
    // that runs too far cannot pass unnoticed.
    ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);
    // Placed so that the last slot ends exactly where the guard page begins: in the example above
    // the guard is at 8192 and the table starts at 8192 - 5184 = 3008.
    auto* slots = reinterpret_cast<FuncPtr*>(guard - bytes);
    std::memset(slots, 0, bytes);
    const int elemListSlot = version == 27 ? 273 : 272;
    Table recorder(TableSize(version));
    InstallElemList(recorder, version, *bundle.api);
    // The recorder table serves just as the source of one function pointer, since the helper fills
    // a Table and not raw memory.
    slots[elemListSlot] = recorder[elemListSlot];

    EXPECT_EQ(bundle.setImported(slots), 0);
    Reset();
    // Shows that the slot was really copied, so the test cannot pass by the bridge reading
    // nothing.
    EXPECT_EQ(ClientPassed(*bundle.api), 0);
    munmap(area, length);
}

// ---- Registration object --------------------------------------------------------------------------

namespace registration {
// The hook called during RegisterInterface is a plain function pointer and cannot capture the
// bundle, so it finds the add-on's functions through this variable. It has to be set before
// registerInterfaceProc runs.
const QXTestAddOn* gApi = nullptr;
void RegisterAttributeImportFormatNow() {
    // Any address will do for the reference, as the test looks just at the first argument that the
    // host receives.
    gApi->RegisterAttributeImportFormat(*reinterpret_cast<const API_AttributeImportFormat*>(&gApi));
}
} // namespace registration

// Version 27: the registration object reaches the host only while RegisterInterface runs, also when
// RegisterInterface fails.
TEST(BridgeV27, RegistrationObjectIsPassedOnlyDuringRegisterInterface) {
    Bundle bundle(BundleFile(27));
    Table table(648);
    // Installed without a client handle in front, so the first recorded argument is the
    // registration object.
    InstallBare<165>(table, bundle.api->RegisterAttributeImportFormat);
    const ExportedFuncAddrsRecord record = bundle.Connect(table);
    Reset();
    registration::gApi = bundle.api;
    // Runs the forwarding call from inside the add-on's RegisterInterface, the one period in which
    // version 27 holds the registration object.
    bundle.api->state->duringRegisterInterface = &registration::RegisterAttributeImportFormatNow;
    // With a failing answer the test also covers the clearing on the error path.
    bundle.api->state->registerInterfaceAnswer = APIErrGeneral;

    EXPECT_EQ(record.registerInterfaceProc(kAddOn), APIErrGeneral);
    // The same function again, now outside the callback; the host is still called, but with null.
    registration::RegisterAttributeImportFormatNow();
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[0].args[0], Address(kAddOn)) << "inside RegisterInterface";
    EXPECT_EQ(Calls()[1].args[0], 0) << "after RegisterInterface";
}

namespace token {
API_Guid gToken{0x11223344u, 0x5566u, 0x7788u, 0x99u, 0xAAu, {1, 2, 3, 4, 5, 6}};
// Both start as a non-null value, so a null found later proves that the host function ran and was
// given null.
void* gAddOnSeen = reinterpret_cast<void*>(1);
void* gClientSeen = reinterpret_cast<void*>(1);
// This form answers the address of a token that outlives the call; the bridge's GetToken returns
// the token by value in both versions.
const API_Guid* HostToken(Linkbase::AddOn* addOn, void* client) {
    gAddOnSeen = addOn;
    gClientSeen = client;
    return &gToken;
}
// Version 27: the token itself, as every direct call with the client answers the forwarding function's
// answer.
API_Guid HostToken27(void* client) {
    gClientSeen = client;
    return gToken;
}
} // namespace token

TEST(BridgeV27, GetTokenPassesTheClientHandleAloneAndAnswersTheHostsToken) {
    // The other slots hold recording functions, so the empty call log at the end proves that
    // GetToken used slot 73 alone. HostToken27 itself does not write to that log.
    Table table = FullTrapTable(648);
    table[73] = AsSlot(&token::HostToken27);
    Connected bundle(27, table);
    EXPECT_EQ(bundle.api().GetToken(), token::gToken);
    EXPECT_EQ(token::gClientSeen, kClient);
    EXPECT_TRUE(Calls().empty());
}

// Version 29: the registration object stays set after RegisterInterface and GetToken passes it first.
TEST(BridgeV29, GetTokenPassesTheRegistrationObjectThenTheClientHandle) {
    Bundle bundle(BundleFile(29));
    Table table(644);
    table[52] = AsSlot(&token::HostToken);
    const ExportedFuncAddrsRecord record = bundle.Connect(table);

    // Nothing has been registered or initialized yet. GetToken calls the host all the same, with
    // two nulls, and returns its token.
    API_Guid answer = bundle.api->GetToken();
    EXPECT_EQ(token::gAddOnSeen, nullptr) << "before any RegisterInterface";
    EXPECT_EQ(token::gClientSeen, nullptr);
    EXPECT_EQ(answer, token::gToken);

    // Even a registration that fails leaves the object set in version 29, whereas version 27
    // clears it in either case.
    bundle.api->state->registerInterfaceAnswer = APIErrBadValue;
    ASSERT_EQ(record.registerInterfaceProc(kAddOn), APIErrBadValue);
    ASSERT_EQ(record.initializeProc(kClient), 0);
    answer = bundle.api->GetToken();
    EXPECT_EQ(token::gAddOnSeen, kAddOn);
    EXPECT_EQ(token::gClientSeen, kClient);
    EXPECT_EQ(answer, token::gToken);
}

// ---- Empty slots ----------------------------------------------------------------------------------

// Before SetImportedFuncAddrs every slot is empty.
TEST(BridgeV27, BeforeTheTableEveryFunctionGivesItsEmptySlotAnswer) {
    // Loaded but not connected: the bundle's own table is still all null, the state in which an
    // add-on would be before the host speaks to it.
    Bundle bundle(BundleFile(27));
    const QXTestAddOn& api = *bundle.api;
    KV::Array<API_Guid> list;
    // Written as a number to pin the value itself, so a change of the constant's definition would
    // fail here.
    EXPECT_EQ(api.Element_GetElemList(API_ElemType{}, &list, 0, APINULLGuid), -2130312313);
    EXPECT_FALSE(api.Element_Filter(APINULLGuid, 0, APIVarId_Generic, APINULLGuid));
    EXPECT_EQ(api.PStatus(1, 2, 3, "text", true, false), -1);
}

// One case per kind of empty-slot answer: with every other slot of a complete table filled, the
// function gives its answer, and nothing in the host is called.
struct EmptySlotCase {
    // Also becomes the last part of the test's name, so it may hold just letters, digits and
    // underscores and must be unique in the list.
    const char* name;
    int version;
    // The single slot that is emptied; it must be the one the function under test reads in that
    // version.
    int slot;
    // Makes the call and checks its answer in one go, because the answers have different types:
    // codes, flags, pointers, arrays or nothing at all.
    std::function<void(const QXTestAddOn&)> callAndCheck;
};

// GoogleTest finds this by its name and arguments and prints the case name in messages instead of
// the bytes of the struct.
void PrintTo(const EmptySlotCase& c, std::ostream* os) {
    *os << c.name;
}

class EmptySlot : public ::testing::TestWithParam<EmptySlotCase> {};

TEST_P(EmptySlot, GivesItsAnswerAndCallsNothing) {
    const EmptySlotCase& c = GetParam();
    Table table = FullTrapTable(TableSize(c.version));
    // Has to happen before the bundle is connected, because the bundle copies the table at that
    // moment and later changes would not reach it.
    table[c.slot] = nullptr;
    Connected bundle(c.version, table);
    c.callAndCheck(bundle.api());
    // The other slots record their calls, so the message can name the slot reached by mistake; the
    // conditional avoids reading an empty log when there is no failure.
    EXPECT_TRUE(Calls().empty()) << "host slot " << (Calls().empty() ? -1 : Calls()[0].slot) << " was called";
}

// All its parts are non-zero, so it can be told apart from APINULLGuid and from cleared memory.
const API_Guid kSomeGuid{1, 2, 3, 4, 5, {6, 7, 8, 9, 10, 11}};

INSTANTIATE_TEST_SUITE_P(
    Bridge, EmptySlot,
    ::testing::Values(
        EmptySlotCase{"MissingFunctionLeavesOutputUntouched", 27, 273,
                      [](const QXTestAddOn& api) {
                          KV::Array<API_Guid> list;
                          // An entry placed beforehand shows whether the list was touched: after
                          // the refusal it must still be the only one and unchanged.
                          list.Push(kSomeGuid);
                          EXPECT_EQ(api.Element_GetElemList(API_ElemType{}, &list, 0, APINULLGuid), kMissing);
                          ASSERT_EQ(list.GetSize(), 1u);
                          EXPECT_EQ(list[0], kSomeGuid);
                      }},
        EmptySlotCase{"FalseForAFilter", 27, 200,
                      [](const QXTestAddOn& api) {
                          EXPECT_FALSE(api.Element_Filter(kSomeGuid, 1, APIVarId_Generic, kSomeGuid));
                      }},
        EmptySlotCase{"NullForAHostObject", 27, 54,
                      [](const QXTestAddOn& api) { EXPECT_EQ(api.GetProductRegistry(), nullptr); }},
        EmptySlotCase{"ZeroForACount", 27, 94,
                      [](const QXTestAddOn& api) { EXPECT_EQ(api.Font_GetFontNum(), 0); }},
        EmptySlotCase{"FalseForAConnection", 27, 416,
                      [](const QXTestAddOn& api) { EXPECT_FALSE(api.Crewlink_HasConnection()); }},
        EmptySlotCase{
            "MinusOneForPStatus", 27, 386,
            [](const QXTestAddOn& api) { EXPECT_EQ(api.PStatus(0, 0, 0, nullptr, false, false), -1); }},
        // Version 27 answers the bridge's copy of the constant, version 29 the constant 0 itself.
        EmptySlotCase{"InvalidAttributeIndex", 27, 169,
                      [](const QXTestAddOn& api) {
                          // The three steps show that the answer is read from the variable at each
                          // call: it is 0 at first, 7 once the variable holds 7, and the variable
                          // is then put back to 0.
                          EXPECT_EQ(api.Attribute_GetFirstValidAttribute(API_LayerID), 0);
                          *api.invalidAttributeIndex = 7;
                          EXPECT_EQ(api.Attribute_GetFirstValidAttribute(API_LayerID), 7);
                          *api.invalidAttributeIndex = 0;
                      }},
        EmptySlotCase{"ZeroForTheFirstValidAttributeV29", 29, 165,
                      [](const QXTestAddOn& api) {
                          *api.invalidAttributeIndex = 7;
                          // The variable is 7 here as well, but version 29 does not consult it.
                          EXPECT_EQ(api.Attribute_GetFirstValidAttribute(API_LayerID), 0);
                          *api.invalidAttributeIndex = 0;
                      }},
        EmptySlotCase{"NothingForKeepInMemory", 27, 59,
                      [](const QXTestAddOn& api) { api.KeepInMemory(true); }},
        EmptySlotCase{"NothingForClearElementHighlight", 27, 606,
                      [](const QXTestAddOn& api) { api.UserInput_ClearElementHighlight(); }},
        EmptySlotCase{"NothingForWriteReport", 27, 69,
                      [](const QXTestAddOn& api) { api.WriteReport("Line %d", false, 5); }},
        EmptySlotCase{"NothingForGetReleaseNumber", 27, 80,
                      [](const QXTestAddOn& api) {
                          API_ServerApplicationInfo info{};
                          // The function returns nothing, so a value set in advance is the one way
                          // to see that the record was left alone.
                          info.mainVersion = 42;
                          api.GetReleaseNumber(&info);
                          EXPECT_EQ(info.mainVersion, 42);
                      }},
        EmptySlotCase{"CountLeftUntouched", 27, 625,
                      [](const QXTestAddOn& api) {
                          std::int32_t count = 17;
                          api.Navigator_ModelViewOptions_GetNum(count);
                          EXPECT_EQ(count, 17);
                      }},
        EmptySlotCase{
            "EmptyArrayOfDatabases", 27, 79,
            [](const QXTestAddOn& api) {
                // The forms for one type and for several types use the same slot; both give an
                // empty array and no error code.
                EXPECT_TRUE(api.GetDatabasesForType(APIWind_DetailID).IsEmpty());
                EXPECT_TRUE(api.GetDatabasesForTypes({APIWind_DetailID, APIWind_LayoutID}).IsEmpty());
            }},
        EmptySlotCase{"ZeroGuidForALockableObjectSet", 27, 422,
                      [](const QXTestAddOn& api) {
                          EXPECT_EQ(api.Crewlink_FindLockableObjectSet("Set"), APINULLGuid);
                      }},
        EmptySlotCase{"ZeroToken", 27, 73,
                      [](const QXTestAddOn& api) { EXPECT_EQ(api.GetToken(), APINULLGuid); }},
        EmptySlotCase{"ZeroTokenV29", 29, 52,
                      [](const QXTestAddOn& api) { EXPECT_EQ(api.GetToken(), APINULLGuid); }},
        EmptySlotCase{"BlockFreedWithoutTheHost", 27, 198,
                      [](const QXTestAddOn& api) {
                          // Two whole records, so the per-record step would have run twice with a
                          // host function. Without one it is skipped, and the block is freed and
                          // the pointer set to null nevertheless.
                          GSPtr block = BMAllocatePtr(2 * 632, 0, 0);
                          auto* records = reinterpret_cast<API_QVLModelViewOptions*>(block);
                          api.FreeQVLModelViewOptionsPtr(&records);
                          EXPECT_EQ(records, nullptr);
                      }},
        EmptySlotCase{"UndoableCommandNotRun", 27, 71,
                      [](const QXTestAddOn& api) {
                          int runs = 0;
                          // The lambda counts its runs and answers 0 through the comma operator.
                          // Were the bridge to run the command itself when the host cannot, runs
                          // would be 1.
                          EXPECT_EQ(api.CallUndoableCommand("Step", [&runs] { return ++runs, 0; }), kMissing);
                          EXPECT_EQ(runs, 0);
                      }},
        EmptySlotCase{"MissingFunctionForAWholeSelectorEntry", 27, 83,
                      [](const QXTestAddOn& api) {
                          // These three operations share slot 83 and differ just in the code they
                          // send, so one empty slot disables them together.
                          EXPECT_EQ(api.View_ZoomToSelected(), kMissing);
                          EXPECT_EQ(api.View_GoToView("view"), kMissing);
                          EXPECT_EQ(api.ProjectOperation_Save0(), kMissing);
                      }},
        EmptySlotCase{"MissingFunctionForAVersion29OnlySlot", 29, 96,
                      [](const QXTestAddOn& api) {
                          // Set to true because false could not be told from an output that was
                          // cleared.
                          bool inEditMode = true;
                          EXPECT_EQ(api.HierarchicalEditing_IsInEditMode(inEditMode), kMissing);
                          EXPECT_TRUE(inEditMode);
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

// A slot that the host leaves empty affects only the functions that read it.
TEST(BridgeV27, AnEmptyEntryLeavesTheOtherEntriesWorking) {
    Table table(648);
    InstallSelectors(table, 27);
    // Empties one of the selector entries after all have been installed. Slot 79, read by the
    // drawing scale operation, remains filled.
    table[83] = nullptr;
    Connected bundle(27, table);
    EXPECT_EQ(bundle.api().View_ZoomToSelected(), kMissing);
    EXPECT_EQ(bundle.api().Drawing_ChangeDrawingScale(50, false), 0);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].slot, 79);
}

// ---- Shapes of the host calls ---------------------------------------------------------------------

// A selector call: client, code, each argument as one 64-bit parameter, 0 for the rest.
struct SelectorCase {
    // Used as the test name too, so it is limited to letters, digits and underscores.
    const char* name;
    int version;
    std::function<GSErrCode(const QXTestAddOn&)> call;
    // Several operations go through one entry, so the slot alone does not identify a call; the
    // code in the expected values does.
    int entrySlot;
    // The client handle is left out here, because the test puts it in front of the list for all
    // cases.
    std::vector<std::int64_t> expected; // code, then the parameters
};

void PrintTo(const SelectorCase& c, std::ostream* os) {
    *os << c.name;
}

class SelectorCall : public ::testing::TestWithParam<SelectorCase> {};

TEST_P(SelectorCall, PassesItsCodeAndWidenedArguments) {
    const SelectorCase& c = GetParam();
    Table table(TableSize(c.version));
    InstallSelectors(table, c.version);
    Connected bundle(c.version, table);
    // An unusual answer makes sure that the value returned came from the host function and not
    // from a default.
    Answers()[c.entrySlot] = 0x5EED;
    EXPECT_EQ(c.call(bundle.api()), 0x5EED);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].slot, c.entrySlot);
    // The comparison covers the whole argument list, so the number of parameters is checked as
    // well as their values.
    std::vector<std::int64_t> expected{Address(kClient)};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(Calls()[0].args, expected);
}

// The cases compare addresses, and their lambdas capture nothing. Both therefore need objects with
// static storage that exist when the list of cases is built.
API_FileSavePars gFilePars;
// A made-up address that is passed through and compared but not dereferenced; the same goes for
// gLocation below.
API_SavePars_Ifc* const gIfcPars = reinterpret_cast<API_SavePars_Ifc*>(0x1F0);
KV::Array<API_Guid> gWindows;
KV::UniString gText;
API_NavigatorSet gNavigatorSet{};
std::uint16_t gPort = 0;
API_SpecFolderID gSpecFolder = API_UserDocumentsFolderID;
VF::Location* const gLocation = reinterpret_cast<VF::Location*>(0x10C);

INSTANTIATE_TEST_SUITE_P(
    Bridge, SelectorCall,
    ::testing::Values(
        SelectorCase{"ZoomToSelected",
                     27,
                     [](const QXTestAddOn& a) { return a.View_ZoomToSelected(); },
                     83,
                     {Code("DOOM"), 0, 0, 0}},
        SelectorCase{"CloseSignExtends",
                     27,
                     [](const QXTestAddOn& a) { return a.ProjectOperation_Close27(-1); },
                     83,
                     {Code("CLOS"), -1, 0, 0}},
        SelectorCase{"CloseWithoutArgumentV29",
                     29,
                     [](const QXTestAddOn& a) { return a.ProjectOperation_Close29(); },
                     81,
                     {Code("CLOS"), 0, 0, 0}},
        SelectorCase{"BoolAsOne",
                     27,
                     [](const QXTestAddOn& a) { return a.Drawing_ChangeDrawingScale(-100, true); },
                     79,
                     {Code("CDRS"), -100, 1, 0}},
        SelectorCase{"EnumZeroExtends",
                     27,
                     [](const QXTestAddOn& a) {
                         // This enumeration widens as an unsigned 32-bit value: -1 arrives as
                         // 0xFFFFFFFF, that is 4294967295, and not as a 64-bit -1.
                         return a.Window_GetOwnWindows(static_cast<API_WindowTypeID>(-1), &gWindows);
                     },
                     79,
                     {Code("GWID"), 0xFFFFFFFFll, Address(&gWindows), 0}},
        SelectorCase{"RenovationStatusSignExtends",
                     27,
                     [](const QXTestAddOn& a) {
                         // In contrast to the window type, this enumeration keeps its sign, so -2
                         // is still -2 in 64 bits. The pair of cases guards against one common
                         // cast for all enumerations.
                         return a.Renovation_GetRenovationStatusName(
                             static_cast<API_RenovationStatusType>(-2), &gText);
                     },
                     82,
                     {Code("GRNN"), -2, Address(&gText), 0, 0}},
        SelectorCase{"UnsignedZeroExtendsAtAFiveParameterEntry",
                     27,
                     [](const QXTestAddOn& a) {
                         // Slot 81 takes five parameters after the code. Three are given here, so
                         // two zeros follow; the flag becomes 1 and the unsigned number does not
                         // turn negative.
                         return a.ProcessWindow_SetNextProcessPhase(&gText, 0xFFFFFFFFu, true);
                     },
                     81,
                     {Code("SPRP"), Address(&gText), 0xFFFFFFFFll, 1, 0, 0}},
        SelectorCase{"SaveWithoutArguments",
                     27,
                     [](const QXTestAddOn& a) { return a.ProjectOperation_Save0(); },
                     83,
                     {Code("SAVE"), 0, 0, 0}},
        SelectorCase{
            "SaveIfcWithoutRelationshipData",
            27,
            [](const QXTestAddOn& a) { return a.ProjectOperation_Save3(&gFilePars, gIfcPars, nullptr); },
            83,
            {Code("SAVE"), Address(&gFilePars), Address(gIfcPars), 0}},
        SelectorCase{
            "SpecFolder",
            27,
            [](const QXTestAddOn& a) { return a.ProjectSettings_GetSpecFolder(&gSpecFolder, gLocation); },
            80,
            {Code("GSPF"), Address(&gSpecFolder), Address(gLocation), 0}},
        SelectorCase{
            "SpecFolderV29",
            29,
            [](const QXTestAddOn& a) { return a.ProjectSettings_GetSpecFolder(&gSpecFolder, gLocation); },
            78,
            {Code("GSPF"), Address(&gSpecFolder), Address(gLocation), 0}},
        SelectorCase{"ExpressionCheckV29",
                     29,
                     [](const QXTestAddOn& a) { return a.Property_CheckPropertyExpressionString(&gText); },
                     80,
                     {Code("CPES"), Address(&gText), 0, 0, 0}},
        SelectorCase{
            "NavigatorSetWithNullIndex",
            27,
            [](const QXTestAddOn& a) { return a.Navigator_GetNavigatorSet(&gNavigatorSet, nullptr); },
            84,
            {Code("GNSE"), Address(&gNavigatorSet), 0, 0, 0}},
        SelectorCase{"HttpPortIsASelectorInV27",
                     27,
                     [](const QXTestAddOn& a) { return a.Command_GetHttpConnectionPort(&gPort); },
                     82,
                     {Code("GHCP"), Address(&gPort), 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BridgeV29, GoToViewPassesTheTextAddress) {
    Table table(644);
    InstallSelectors(table, 29);
    Connected bundle(29, table);
    // The host gets this very pointer, not a copy of the text, so the comparison below is of
    // addresses and not of characters.
    const char* view = "4F-view";
    EXPECT_EQ(bundle.api().View_GoToView(view), 0);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].slot, 81);
    EXPECT_EQ(Calls()[0].args,
              (std::vector<std::int64_t>{Address(kClient), Code("GOVW"), Address(view), 0, 0}));
}

// Every operation of version 29 that the configuration add-on calls reaches the slot of its layout,
// and the same operation of version 27 reaches its version-27 slot.
struct SlotCase {
    const char* name;
    int slot27;
    int slot29;
    // Puts a recorder with the right signature into the slot of the version given as second
    // argument.
    std::function<void(Table&, int)> install;
    std::function<GSErrCode(const QXTestAddOn&)> call;
};

// The function pointer serves just to deduce the signature and is not called, so callers may pass
// a null pointer of the right type. Both slot numbers are template arguments because InstallClient
// needs constants.
template <int S27, int S29, class F> void InstallByVersion(Table& table, int version, F* function) {
    if (version == 27) {
        InstallClient<S27>(table, function);
    } else {
        InstallClient<S29>(table, function);
    }
}

// Arguments for the calls in the list below; the lambdas there have no captures and refer to them
// by reference or address.
API_Elem_Head gHead{};
API_Guid gGuid{};
API_Property gProperty;
API_PropertyGroup gGroup;
API_PropertyDefinition gDefinition;
KV::Array<API_PropertyDefinition> gDefinitions;
KV::Array<API_PropertyGroup> gGroups;
KV::UniString gXml("<xml/>");

// Builds a case from the name of a member of QXTestAddOn: the name becomes the test name, the
// member's type gives the recorder its signature, and CALL is applied to the add-on. The text CALL
// must therefore start with the same member name.
#define QX_SLOT_CASE(NAME, S27, S29, CALL)                                                                   \
    SlotCase {                                                                                               \
#NAME, S27, S29,                                                                                   \
            [](Table& t, int v) { InstallByVersion<S27, S29>(t, v, decltype(QXTestAddOn::NAME){}); },      \
            [](const QXTestAddOn& a) { return a.CALL; }         \
    }

void PrintTo(const SlotCase& c, std::ostream* os) {
    *os << c.name;
}

// Each test gets a case and a version; Combine below pairs the 13 cases with the two versions,
// which makes 26 tests.
class DirectSlot : public ::testing::TestWithParam<std::tuple<SlotCase, int>> {};

TEST_P(DirectSlot, ReachesTheSlotOfItsVersionWithTheClientHandleFirst) {
    const auto& [c, version] = GetParam();
    // First all slots are filled with recording functions, then the expected one is replaced. A
    // call into a wrong slot is thus recorded under that slot's number instead of looking like an
    // empty slot.
    Table table = FullTrapTable(TableSize(version));
    c.install(table, version);
    Connected bundle(version, table);
    const int slot = version == 27 ? c.slot27 : c.slot29;
    // The slot number differs between the versions, so the answer is set for the one expected
    // here; a call that lands elsewhere does not return this value.
    Answers()[slot] = 0x0BADF00D;
    EXPECT_EQ(c.call(bundle.api()), 0x0BADF00D) << "the host's answer comes back bit for bit";
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].slot, slot);
    EXPECT_EQ(Calls()[0].args.at(0), Address(kClient));
}

INSTANTIATE_TEST_SUITE_P(
    Bridge, DirectSlot,
    ::testing::Combine(
        ::testing::Values(
            QX_SLOT_CASE(Element_GetHeader, 267, 266, Element_GetHeader(&gHead, 0)),
            QX_SLOT_CASE(Element_GetElemList, 273, 272,
                         Element_GetElemList(API_ElemType{}, nullptr, 0, APINULLGuid)),
            QX_SLOT_CASE(Element_GetPropertyDefinitions, 285, 284,
                         Element_GetPropertyDefinitions(gGuid, API_PropertyDefinitionFilter_All,
                                                        gDefinitions)),
            QX_SLOT_CASE(Element_GetPropertyValue, 286, 285,
                         Element_GetPropertyValue(gGuid, gGuid, gProperty)),
            QX_SLOT_CASE(Element_SetProperty, 289, 288, Element_SetProperty(gGuid, gProperty)),
            QX_SLOT_CASE(Property_GetPropertyGroups, 496, 482, Property_GetPropertyGroups(gGroups)),
            QX_SLOT_CASE(Property_GetPropertyDefinitions, 497, 483,
                         Property_GetPropertyDefinitions(APINULLGuid, gDefinitions)),
            QX_SLOT_CASE(Property_GetPropertyGroup, 498, 484, Property_GetPropertyGroup(gGroup)),
            QX_SLOT_CASE(Property_ChangePropertyDefinition, 503, 489,
                         Property_ChangePropertyDefinition(gDefinition)),
            QX_SLOT_CASE(Property_DeletePropertyGroup, 504, 490, Property_DeletePropertyGroup(gGuid)),
            QX_SLOT_CASE(Property_Import, 506, 492, Property_Import(gXml, API_AppendConflictingProperties)),
            QX_SLOT_CASE(Property_GetPropertyValueString, 508, 494,
                         Property_GetPropertyValueString(gProperty, &gText)),
            QX_SLOT_CASE(Classification_Import, 527, 513,
                         Classification_Import(gXml, API_MergeConflictingSystems, API_SkipConflictingItems))),
        ::testing::Values(27, 29)),
    [](const auto& info) {
        // Adds the version to the case name, as in Element_GetHeader_v27, since names must be
        // unique within the suite.
        return std::string(std::get<0>(info.param).name) + "_v" + std::to_string(std::get<1>(info.param));
    });

TEST(BridgeV27, DirectCallPassesTheArgumentsUnchangedAfterTheClientHandle) {
    Table table(648);
    InstallClient<273>(table, decltype(QXTestAddOn::Element_GetElemList){});
    Connected bundle(27, table);
    const API_ElemType type{};
    KV::Array<API_Guid> list;
    // A local copy, so that its address can be compared; the same holds for type and list.
    const API_Guid parent = kSomeGuid;
    EXPECT_EQ(bundle.api().Element_GetElemList(type, &list, 0xFFFFFFFFu, parent), 0);
    ASSERT_EQ(Calls().size(), 1u);
    // The references arrive as addresses of the caller's own objects. The filter bits stay
    // 4294967295 when widened to 64 bits and do not become -1.
    EXPECT_EQ(Calls()[0].args,
              (std::vector<std::int64_t>{Address(kClient), Address(&type), Address(&list),
                                         static_cast<std::int64_t>(0xFFFFFFFFu), Address(&parent)}));
}

// Without the client handle: the IFC GlobalId text and the output GUID are the first two arguments.
TEST(BridgeV27, GuidConversionReachesTheHostWithoutTheClientHandle) {
    Table table(648);
    // The bare recorder adds no client handle, so the expected list starts with the text. An extra
    // leading argument would shift both addresses and fail the comparison.
    InstallBare<593>(table, decltype(QXTestAddOn::IFC_IFCGuidToAPIGuid){});
    Connected bundle(27, table);
    const KV::UniString ifcGuid("0K7w7JN4j3$xOH8ax1eUfV");
    API_Guid out{};
    EXPECT_EQ(bundle.api().IFC_IFCGuidToAPIGuid(ifcGuid, out), 0);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].args, (std::vector<std::int64_t>{Address(&ifcGuid), Address(&out)}));
}

// The host's answers come back bit for bit, the bridge's own codes included.
TEST(BridgeV27, HostAnswersComeBackUnchanged) {
    Table table(648);
    InstallClient<273>(table, decltype(QXTestAddOn::Element_GetElemList){});
    InstallSelectors(table, 27);
    Connected bundle(27, table);
    // Includes the codes that the bridge itself uses for refusals: when the host answers one of
    // them, it must pass like any other value. From the answer alone a caller cannot tell the two
    // sources apart.
    for (std::int64_t answer : {kMissing, static_cast<std::int64_t>(kGeneral), std::int64_t{-1},
                                std::int64_t{0x7FFFFFFF}, std::int64_t{1}}) {
        // Slot 273 stands for the direct calls and slot 83 for the selector calls; both paths have
        // to return the answer unchanged.
        Answers()[273] = answer;
        Answers()[83] = answer;
        EXPECT_EQ(bundle.api().Element_GetElemList(API_ElemType{}, nullptr, 0, APINULLGuid), answer);
        EXPECT_EQ(bundle.api().View_ZoomToSelected(), answer);
    }
}

// ---- Operations with logic of their own -----------------------------------------------------------

namespace menu {
unsigned char gRecord[32];
int gArgs = 0;
// Copies the 32 bytes at once, because the record lies on the bridge's stack and is gone after the
// return.
GSErrCode HostRegisterMenu(const unsigned char* record) {
    std::memcpy(gRecord, record, sizeof(gRecord));
    ++gArgs;
    return 0;
}
// Just its address matters, in the test of the menu handler; it is not run.
GSErrCode Handler(const API_MenuParams*) {
    return 0;
}
} // namespace menu

TEST_P(BothVersions, RegisterMenuHandsOverOnlyA32ByteRecord) {
    const int version = GetParam();
    Table table(TableSize(version));
    table[5] = AsSlot(&menu::HostRegisterMenu);
    Connected bundle(version, table);
    // With 0xEE in advance, the zeros found after the call must have come from the bridge's
    // record.
    std::memset(menu::gRecord, 0xEE, sizeof(menu::gRecord));

    EXPECT_EQ(bundle.api().MenuItem_RegisterMenu(32510, 0, MenuCode_UserDef, 0), 0);
    unsigned char expected[32] = {};
    // With the other three arguments 0, the id in the first two bytes is the sole content; the
    // remaining 30 bytes must be zero.
    const std::int16_t id = 32510;
    std::memcpy(expected, &id, 2);
    EXPECT_EQ(std::memcmp(menu::gRecord, expected, 32), 0);

    // Negative ids, a negative code and a set top bit in the flags show that the values go into
    // the record with their bits unchanged.
    EXPECT_EQ(bundle.api().MenuItem_RegisterMenu(-2, 3, static_cast<APIMenuCodeID>(-4), 0x80000001u), 0);
    std::int16_t shorts[2];
    std::int32_t code;
    std::uint32_t flags;
    // The fields lie at bytes 0 and 2 for the two ids, 4 for the menu code and 8 for the flags.
    std::memcpy(shorts, menu::gRecord, 4);
    std::memcpy(&code, menu::gRecord + 4, 4);
    std::memcpy(&flags, menu::gRecord + 8, 4);
    EXPECT_EQ(shorts[0], -2);
    EXPECT_EQ(shorts[1], 3);
    EXPECT_EQ(code, -4);
    EXPECT_EQ(flags, 0x80000001u);
    // The record ends in 20 bytes that the function does not use; they have to be zero and not
    // leftovers from the stack.
    for (int i = 12; i < 32; ++i) {
        EXPECT_EQ(menu::gRecord[i], 0) << "byte " << i;
    }
}

TEST_P(BothVersions, InstallMenuHandlerWidensTheIdWithItsSign) {
    const int version = GetParam();
    Table table(TableSize(version));
    if (version == 27) {
        // The recorder carries its slot number as a template argument, so the number is needed
        // twice, as an index and as a constant, and the two must agree.
        table[26] = AsSlot(&ClientRecorder<26, GSErrCode, std::int32_t, APIMenuCommandProc*>);
    } else {
        table[25] = AsSlot(&ClientRecorder<25, GSErrCode, std::int32_t, APIMenuCommandProc*>);
    }
    Connected bundle(version, table);
    EXPECT_EQ(bundle.api().MenuItem_InstallMenuHandler(-1, &menu::Handler), 0);
    ASSERT_EQ(Calls().size(), 1u);
    // Without sign extension the id would arrive as 65535.
    EXPECT_EQ(Calls()[0].args, (std::vector<std::int64_t>{Address(kClient), -1,
                                                          Address(reinterpret_cast<void*>(&menu::Handler))}));
}

namespace report {
std::string gLine;
std::int64_t gShowAlert = -1;
void* gClient = nullptr;
// The host receives a pointer to the argument list, not the arguments one by one, and the format
// already converted into a string object.
GSErrCode HostWriteReport(void* client, const KV::UniString& format, std::int64_t showAlert,
                          std::va_list* args) {
    char buffer[256];
    std::va_list copy;
    // Formatting uses up an argument list, so it is done on a copy and the bridge's list stays as
    // it was. The copy has to be ended with va_end in this same function.
    va_copy(copy, *args);
    std::vsnprintf(buffer, sizeof(buffer), format.ToCStr().Get(), copy);
    va_end(copy);
    gLine = buffer;
    gShowAlert = showAlert;
    gClient = client;
    return APIErrGeneral; // dropped by the bridge
}
} // namespace report

TEST_P(BothVersions, WriteReportHandsTheHostTheFormatTheFlagAndTheArguments) {
    const int version = GetParam();
    Table table(TableSize(version));
    table[version == 27 ? 69 : 68] = AsSlot(&report::HostWriteReport);
    Connected bundle(version, table);

    bundle.api().WriteReport("Export Property Values: GetElemList failed with Error Code: %d", false,
                             static_cast<int>(APIErrMissingFunction));
    // The number is the signed decimal form of the missing-function code, which shows that the
    // argument list reaches the formatter intact.
    EXPECT_EQ(report::gLine, "Export Property Values: GetElemList failed with Error Code: -2130312313");
    EXPECT_EQ(report::gShowAlert, 0);
    EXPECT_EQ(report::gClient, kClient);

    // An integer followed by a pointer checks that arguments of different kinds keep their order
    // on the way through; the flag now arrives as 1.
    bundle.api().WriteReport("%d and %s", true, 7, "text");
    EXPECT_EQ(report::gLine, "7 and text");
    EXPECT_EQ(report::gShowAlert, 1);
}

namespace undo {
KV::UniString gName;
// Runs the command inside the host call, as the function object belongs to the caller and need not
// live longer. The name is copied for the same reason.
GSErrCode HostUndoable(void* client, const KV::UniString& name, const std::function<GSErrCode()>& command) {
    gName = name;
    // Answers a code of its own instead of the command's, so that the test can see whose answer
    // comes back.
    return command() != 0 ? APIErrGeneral : 0;
}
} // namespace undo

TEST_P(BothVersions, CallUndoableCommandHandsTheHostTheNameAndTheFunctionObject) {
    const int version = GetParam();
    Table table(TableSize(version));
    table[version == 27 ? 71 : 70] = AsSlot(&undo::HostUndoable);
    Connected bundle(version, table);
    int runs = 0;
    // One run, not two: the bridge leaves running the command to the host.
    EXPECT_EQ(bundle.api().CallUndoableCommand("Create Issue", [&runs] { return ++runs, 0; }), 0);
    EXPECT_EQ(undo::gName, "Create Issue");
    EXPECT_EQ(runs, 1);
    // The command answers 5, the host turns it into the general error, and this is what the caller
    // gets; a bridge that returned the command's result would give 5.
    EXPECT_EQ(bundle.api().CallUndoableCommand("Import Property Values", [] { return GSErrCode{5}; }),
              APIErrGeneral);
}

TEST(BridgeV27, KeepInMemoryPassesTheFlag) {
    Table table(648);
    // The host function returns nothing, so there is no answer to check and the recorded arguments
    // are the whole evidence.
    table[59] = AsSlot(&ClientRecorder<59, void, bool>);
    Connected bundle(27, table);
    bundle.api().KeepInMemory(true);
    bundle.api().KeepInMemory(false);
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[0].args, (std::vector<std::int64_t>{Address(kClient), 1}));
    // Both values are tried, so a flag fixed to one value would be noticed.
    EXPECT_EQ(Calls()[1].args, (std::vector<std::int64_t>{Address(kClient), 0}));
}

namespace filter {
API_Elem_Head gHead;
std::uint32_t gBits = 0;
bool HostFilter(void*, const API_Elem_Head* head, std::uint32_t bits) {
    // The header is copied during the call and not kept by address, as it is built by the bridge
    // for this call.
    gHead = *head;
    gBits = bits;
    // Answers true, the opposite of the answer for an empty slot, so the result shows that the
    // host was asked.
    return true;
}
} // namespace filter

TEST(BridgeV27, ElementFilterSendsAHeaderBuiltFromItsArguments) {
    Table table(648);
    table[200] = AsSlot(&filter::HostFilter);
    Connected bundle(27, table);
    // Differs in all its parts from the first identifier, so a mix-up of the two positions in the
    // header would be found.
    const API_Guid second{9, 9, 9, 9, 9, {9, 9, 9, 9, 9, 9}};
    EXPECT_TRUE(
        bundle.api().Element_Filter(kSomeGuid, 0x30u, static_cast<API_ElemVariationID>(0xABCDu), second));
    unsigned char bytes[128];
    std::memcpy(bytes, &filter::gHead, sizeof(bytes));
    unsigned char expected[128] = {};
    const std::uint32_t variation = 0xABCDu;
    // The caller passes loose values, and the bridge places them in a header: the variation at
    // byte 4, the first identifier at byte 32 and the second at byte 112. All other bytes among
    // the 128 must be zero.
    std::memcpy(expected + 4, &variation, 4);
    std::memcpy(expected + 32, &kSomeGuid, 16);
    std::memcpy(expected + 112, &second, 16);
    EXPECT_EQ(std::memcmp(bytes, expected, 128), 0);
    EXPECT_EQ(filter::gBits, 0x30u);
}

namespace databases {
std::vector<std::uint32_t> gCodes;
// The entry takes 64-bit integers, so the address of the result list arrives as a number and is
// turned back into a pointer before use.
GSErrCode HostDatabaseEntry(void*, std::uint32_t code, std::int64_t ids, std::int64_t list,
                            std::int64_t rest) {
    gCodes.push_back(code);
    EXPECT_EQ(ids, 0);
    EXPECT_EQ(rest, 0);
    auto* array = reinterpret_cast<KV::Array<API_DatabaseUnId>*>(static_cast<std::intptr_t>(list));
    // Appends the number of calls so far as the identifier, so the results 1 and 2 tell which call
    // produced them and in what order.
    array->Push(static_cast<API_DatabaseUnId>(gCodes.size()));
    return 0;
}
} // namespace databases

TEST(BridgeV27, DatabasesForTypesAsksOnceForEachKnownTypeAndJoinsTheAnswers) {
    Table table(648);
    table[79] = AsSlot(&databases::HostDatabaseEntry);
    Connected bundle(27, table);

    // Window types without a database code, a negative and an undefined one included, must give an
    // empty array without a call to the host.
    for (int type : {0, 1, 4, 6, 7, 8, 13, 15, 100, -3}) {
        EXPECT_TRUE(bundle.api().GetDatabasesForType(static_cast<API_WindowTypeID>(type)).IsEmpty()) << type;
    }
    // Must be checked before the next request, since the host function adds to this list and
    // nothing empties it.
    EXPECT_TRUE(databases::gCodes.empty());

    const KV::Array<API_DatabaseUnId> ids =
        bundle.api().GetDatabasesForTypes({APIWind_DetailID, APIWind_3DModelID, APIWind_DetailID});
    EXPECT_EQ(databases::gCodes,
              (std::vector<std::uint32_t>{QXAPISelectorCode("GDDI"), QXAPISelectorCode("GDDI")}));
    ASSERT_EQ(ids.GetSize(), 2u);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 2);
    // An empty list of types is valid and gives an empty array.
    EXPECT_TRUE(bundle.api().GetDatabasesForTypes({}).IsEmpty());
}

TEST(BridgeV27, ReleaseNumberWithANullRecordCallsNothing) {
    // The slot is filled here, so it is the null record and not an empty slot that stops the call.
    Table table = FullTrapTable(648);
    Connected bundle(27, table);
    bundle.api().GetReleaseNumber(nullptr);
    EXPECT_TRUE(Calls().empty());
}

TEST(BridgeV27, FreeQVLModelViewOptionsFreesTheHandleOfEveryWholeRecord) {
    Table table(648);
    table[198] = AsSlot(&BareRecorder<198, GSErrCode, API_AddParType***>);
    Connected bundle(27, table);
    // One byte short of two records, since 2 * 632 is 1264. The count must round down to one,
    // because a second record would reach past the end of the block.
    GSPtr block = BMAllocatePtr(1263, 0, 0); // one whole record of 632 bytes
    auto* records = reinterpret_cast<API_QVLModelViewOptions*>(block);
    bundle.api().FreeQVLModelViewOptionsPtr(&records);
    EXPECT_EQ(records, nullptr);
    ASSERT_EQ(Calls().size(), 1u);
    // The host gets the address of the field at byte 528 of the record, not the value stored
    // there.
    EXPECT_EQ(Calls()[0].args[0], Address(block + 528));

    Calls().clear();
    // Neither a null block nor a null argument may reach the host; both calls have to return at
    // once.
    records = nullptr;
    bundle.api().FreeQVLModelViewOptionsPtr(&records);
    bundle.api().FreeQVLModelViewOptionsPtr(nullptr);
    EXPECT_TRUE(Calls().empty());
}

// Version 29: the HTTP port is a direct call without the client handle.
TEST(BridgeV29, HttpPortIsADirectCallWithoutClient) {
    // In version 27 this operation goes through a selector entry with a code, so the trap table
    // would reveal the use of an old path by recording another slot.
    Table table = FullTrapTable(644);
    InstallBare<614>(table, decltype(QXTestAddOn::Command_GetHttpConnectionPort){});
    Connected bundle(29, table);
    std::uint16_t port = 0;
    EXPECT_EQ(bundle.api().Command_GetHttpConnectionPort(&port), 0);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].slot, 614);
    // The output pointer is the sole argument: no client handle in front and no padding zeros
    // behind it.
    EXPECT_EQ(Calls()[0].args, (std::vector<std::int64_t>{Address(&port)}));
}

// Reads clear their output records before the slot test, so an empty slot leaves them zero too; only
// the memo inside each sub-element record is cleared.
TEST(BridgeV27, ReadsClearTheirOutputRecordsAlsoWithAnEmptySlot) {
    Table table = FullTrapTable(648);
    // Empties the slots of the reads tested here; the others keep recording, so a call into a
    // wrong slot would show up at the end.
    for (int slot : {128, 269, 270, 271, 272}) {
        table[slot] = nullptr;
    }
    Connected bundle(27, table);
    const QXTestAddOn& api = bundle.api();
    // Raw bytes with a known pattern take the place of the records, so cleared and untouched
    // ranges can be told apart. The sizes, 1240 for a memo and 11808 for a sub-element, have to
    // match the bridge's records.
    std::vector<unsigned char> memo(1240, 0xAB);
    std::vector<unsigned char> subs(2 * 11808, 0xCD);
    auto* memoRecord = reinterpret_cast<API_ElementMemo*>(memo.data());
    auto* subRecords = reinterpret_cast<API_SubElement*>(subs.data());
    const auto allAre = [](const unsigned char* bytes, std::size_t count, unsigned char value) {
        return std::all_of(bytes, bytes + count, [value](unsigned char b) { return b == value; });
    };

    // Two effects in one call: the memo is cleared although the answer is an error. Callers cannot
    // expect their old contents to survive a failed read.
    EXPECT_EQ(api.Element_GetMemo(kSomeGuid, memoRecord, 0), kMissing);
    EXPECT_TRUE(allAre(memo.data(), memo.size(), 0));

    // A count of zero is refused as a bad argument even though the slot is empty, so in this
    // function the argument test comes first.
    EXPECT_EQ(api.Element_GetMemo_ExternalHierarchical(kSomeGuid, 0, subRecords, 0), APIErrNullArgument);
    EXPECT_TRUE(allAre(subs.data(), subs.size(), 0xCD)) << "no sub-elements: nothing cleared";

    // The first read cleared this buffer, so it needs its pattern again, or the next check would
    // pass without any clearing.
    std::fill(memo.begin(), memo.end(), 0xAB);
    EXPECT_EQ(api.Element_GetDefaultsExt(nullptr, memoRecord, 2, subRecords), kMissing);
    EXPECT_TRUE(allAre(memo.data(), memo.size(), 0));
    for (std::size_t i = 0; i < 2; ++i) {
        const unsigned char* sub = subs.data() + i * 11808;
        // In a record of 11808 bytes the memo takes bytes 10544 to 11783. The 10544 bytes before
        // it and the 24 bytes after it must keep the pattern.
        EXPECT_TRUE(allAre(sub, 10544, 0xCD)) << "sub-element " << i;
        EXPECT_TRUE(allAre(sub + 10544, 1240, 0)) << "sub-element " << i;
        EXPECT_TRUE(allAre(sub + 10544 + 1240, 11808 - 10544 - 1240, 0xCD)) << "sub-element " << i;
    }

    std::vector<unsigned char> definition(112, 0xEF);
    EXPECT_EQ(api.Attribute_GetDef(API_LayerID, 3, reinterpret_cast<API_AttributeDef*>(definition.data())),
              kMissing);
    EXPECT_TRUE(allAre(definition.data(), definition.size(), 0));
    // Without an output record there is nothing to clear; the answer is that of the empty slot and
    // not of a null argument.
    EXPECT_EQ(api.Attribute_GetDef(API_LayerID, 3, nullptr), kMissing);
    EXPECT_TRUE(Calls().empty());
}

// Changes test their arguments after the slot: an empty slot answers the missing function first.
TEST(BridgeV27, ChangesCheckTheirArgumentsAfterTheSlot) {
    // Addresses made up for comparison. The functions under test pass them on and test them for
    // null, but nothing reads the memory behind them.
    auto* element = reinterpret_cast<API_Element*>(0xE1);
    auto* memo = reinterpret_cast<API_ElementMemo*>(0x3E3);
    auto* mask = reinterpret_cast<const API_Element*>(0x3A5);
    auto* subs = reinterpret_cast<API_SubElement*>(0x5B5);
    const KV::Array<API_Guid> guids{kSomeGuid};
    {
        // The same argument errors as further down, but with no slot filled: the missing function
        // has to be reported first. The block ends this bundle before the second one is loaded.
        Connected empty(27, Table(648));
        EXPECT_EQ(empty.api().Element_ChangeDefaults(element, nullptr, nullptr), kMissing);
        EXPECT_EQ(empty.api().Element_ChangeDefaultsExt(element, memo, nullptr, 0, nullptr), kMissing);
        EXPECT_EQ(empty.api().Element_ChangeParameters(guids, nullptr, nullptr, nullptr), kMissing);
    }
    Table table(648);
    InstallClient<207>(table, decltype(QXTestAddOn::Element_ChangeDefaults){});
    InstallClient<204>(table, decltype(QXTestAddOn::Element_ChangeDefaultsExt){});
    InstallClient<209>(table, decltype(QXTestAddOn::Element_ChangeParameters){});
    Connected bundle(27, table);
    const QXTestAddOn& api = bundle.api();

    // A null mask is accepted as long as a memo is given; with neither, the next line expects a
    // refusal.
    EXPECT_EQ(api.Element_ChangeDefaults(element, memo, nullptr), 0);
    EXPECT_EQ(api.Element_ChangeDefaults(element, nullptr, nullptr), APIErrNullArgument);
    EXPECT_EQ(api.Element_ChangeDefaultsExt(element, memo, nullptr, 0, nullptr), APIErrNullArgument);
    // A count of 1 without a sub-element pointer is refused, although the memo and the mask are
    // there.
    EXPECT_EQ(api.Element_ChangeDefaultsExt(element, memo, mask, 1, nullptr), APIErrNullArgument);
    // The mask alone is enough, and so are sub-elements alone in the following call: at least one
    // kind of change has to be given.
    EXPECT_EQ(api.Element_ChangeDefaultsExt(element, nullptr, mask, 0, nullptr), 0);
    EXPECT_EQ(api.Element_ChangeDefaultsExt(element, nullptr, nullptr, 1, subs), 0);
    EXPECT_EQ(api.Element_ChangeParameters(guids, nullptr, nullptr, nullptr), APIErrNullArgument);
    EXPECT_EQ(api.Element_ChangeParameters(guids, nullptr, nullptr, mask), 0);
    // Four accepted calls reached the host; the refused ones in between left no trace in the log.
    ASSERT_EQ(Calls().size(), 4u);
    EXPECT_EQ(Calls()[0].args,
              (std::vector<std::int64_t>{Address(kClient), Address(element), Address(memo), 0}));
    EXPECT_EQ(Calls()[3].slot, 209);
    // The absent memo and the other absent pointer arrive as 0, each in its place, so the mask
    // stays the last argument.
    EXPECT_EQ(Calls()[3].args,
              (std::vector<std::int64_t>{Address(kClient), Address(&guids), 0, 0, Address(mask)}));
}

namespace registrations {
SymbolRegistrationRecord gSymbol;
FileTypeRegistrationRecord gFileType;
std::string gExtension;
int gCalls = 0;
GSErrCode HostRegisterESYM(const SymbolRegistrationRecord* record) {
    // Copied during the call, because the record ceases to exist when the bridge returns.
    gSymbol = *record;
    ++gCalls;
    return 0;
}
GSErrCode HostRegisterFileType(const FileTypeRegistrationRecord* record) {
    gFileType = *record;
    // Once the call is over, the extension pointer in the saved record points to a destroyed
    // string. Tests have to use this copied text and must not follow the pointer.
    gExtension = record->extension->Get(); // the string lives for the call only
    ++gCalls;
    return 0;
}
} // namespace registrations

TEST_P(BothVersions, SymbolRegistrationMapsTheLibraryTypeToItsCodeOrRefusesIt) {
    Table table(TableSize(GetParam()));
    table[7] = AsSlot(&registrations::HostRegisterESYM);
    Connected bundle(GetParam(), table);
    // The five types that have a code; the loop further down covers the neighbours and the gap
    // between 5 and 13.
    const std::pair<int, std::uint32_t> known[] = {{2, QXAPISelectorCode("WSYM")},
                                                   {3, QXAPISelectorCode("DSYM")},
                                                   {4, QXAPISelectorCode("GSYM")},
                                                   {5, QXAPISelectorCode("LSYM")},
                                                   {13, QXAPISelectorCode("SSYM")}};
    for (const auto& [type, code] : known) {
        // Filled again for each type, so bytes left over from the round before cannot make the
        // comparison succeed.
        std::memset(&registrations::gSymbol, 0xEE, sizeof(registrations::gSymbol));
        EXPECT_EQ(bundle.api().RegisterESYM(0xABCD1234u, static_cast<API_LibTypeID>(type), -7), 0) << type;
        // The expected record has the signature at byte 0, the code at byte 4 and the string id at
        // byte 8; the remaining bytes up to 28 are zero.
        unsigned char expected[28] = {};
        const std::uint32_t signature = 0xABCD1234u;
        const std::uint32_t codeValue = code;
        const std::int16_t resId = -7;
        std::memcpy(expected, &signature, 4);
        std::memcpy(expected + 4, &codeValue, 4);
        std::memcpy(expected + 8, &resId, 2);
        EXPECT_EQ(std::memcmp(&registrations::gSymbol, expected, 28), 0) << type;
    }
    registrations::gCalls = 0;
    // Covers values just below the first type, the whole gap from 6 to 12, the one after the last
    // type, and the extremes, where an index computed from the type could leave the table.
    for (int type : {-1, 0, 1, 6, 7, 8, 9, 10, 11, 12, 14, 0x7FFFFFFF}) {
        EXPECT_EQ(bundle.api().RegisterESYM(1, static_cast<API_LibTypeID>(type), 0), APIErrBadValue) << type;
    }
    // The counter was set to 0 before the loop, so this proves that the refusal comes from the
    // bridge and not from the host.
    EXPECT_EQ(registrations::gCalls, 0);
}

TEST(BridgeV27, FileTypeRegistrationPacksItsRecordAndRefusesANullExtension) {
    {
        // Both reasons to refuse are present, an empty slot and a null extension, which fixes the
        // order of the two tests.
        Connected empty(27, Table(648));
        EXPECT_EQ(empty.api().RegisterFileType(1, 2, 3, nullptr, 4, 5, 6, 7), kMissing)
            << "the slot comes first";
    }
    Table table(648);
    table[6] = AsSlot(&registrations::HostRegisterFileType);
    Connected bundle(27, table);
    registrations::gCalls = 0;
    EXPECT_EQ(bundle.api().RegisterFileType(1, 2, 3, nullptr, 4, 5, 6, 7), APIErrNullArgument);
    EXPECT_EQ(registrations::gCalls, 0);

    // Mixed signs and distinct values make an exchange of two neighbouring fields visible.
    EXPECT_EQ(bundle.api().RegisterFileType(-1, 0xF00Du, 0xC0DEu, "ifc", -4, 5, -6, 7), 0);
    const FileTypeRegistrationRecord& r = registrations::gFileType;
    EXPECT_EQ(registrations::gExtension, "ifc");
    EXPECT_EQ(r.refCon, -1);
    EXPECT_EQ(r.signature, 0xF00Du);
    EXPECT_EQ(r.creator, 0xC0DEu);
    EXPECT_EQ(r.iconResId, -4);
    EXPECT_EQ(r.descriptionResId, 5);
    EXPECT_EQ(r.descriptionItemId, -6);
    EXPECT_EQ(r.actionMask, 7);
    // The reserved parts were not given by the caller and have to be zero, as the record is
    // cleared before it is filled.
    EXPECT_EQ(r.reserved0, 0u);
    EXPECT_EQ(r.reserved1, 0);
    for (unsigned char b : r.reserved) {
        EXPECT_EQ(b, 0);
    }
}

namespace services {
PreferencesRecord gPreferences;
ModelessWindowRecord gWindow;
GSErrCode gAnswer = 0;
GSErrCode HostPreferences(void* client, PreferencesRecord* record) {
    // Saves the incoming record before changing it. In the other order the test would see the
    // host's own numbers instead of what the bridge sent.
    gPreferences = *record;
    // Written even when an error is answered, so the tests can show that the bridge does not copy
    // these values out after a failure.
    record->version = 31;
    record->nByte = 64;
    record->platform = 0x1234;
    return gAnswer;
}
GSErrCode HostModelessWindow(void*, const ModelessWindowRecord* record) {
    gWindow = *record;
    return 0;
}
GSErrCode Palette(std::int32_t, API_PaletteMessageID, std::int64_t) {
    return 0;
}
} // namespace services

TEST_P(BothVersions, PreferencesOfOtherVersionsAndPlatformsTravelInARecord) {
    const int version = GetParam();
    Table table(TableSize(version));
    // Both preference operations get the same host function, since both exchange the same kind of
    // record.
    table[version == 27 ? 66 : 65] = AsSlot(&services::HostPreferences);
    table[version == 27 ? 67 : 66] = AsSlot(&services::HostPreferences);
    Connected bundle(version, table);
    const char data[] = "prefs";

    EXPECT_EQ(bundle.api().PreferencesOldVersion(7, 6, data, 2, APIFType_IfcFile), 0);
    const PreferencesRecord& r = services::gPreferences;
    EXPECT_EQ(r.version, 7);
    EXPECT_EQ(r.nByte, 6);
    // The data pointer is handed on as it is, so the compared value is the address and not the
    // text.
    EXPECT_EQ(r.data, data);
    EXPECT_EQ(r.platform, 2);
    EXPECT_EQ(r.fileType, APIFType_IfcFile);
    EXPECT_EQ(r.reserved0, 0u);
    EXPECT_EQ(r.reserved1, 0);

    // Only the data pointer goes out; on success the two integers and the platform come back to the
    // outputs given, on an error none of them changes.
    std::int32_t prefVersion = -1;
    std::uint16_t platform = 0;
    char buffer[8];
    // The size output is null on purpose: an output that the caller does not want is skipped and
    // does not make the call fail.
    EXPECT_EQ(bundle.api().Preferences_Platform(&prefVersion, nullptr, buffer, &platform), 0);
    EXPECT_EQ(services::gPreferences.data, buffer);
    // The variable holds -1 at the call, yet 0 goes to the host: the outputs are not read as
    // inputs.
    EXPECT_EQ(services::gPreferences.version, 0);
    EXPECT_EQ(prefVersion, 31);
    EXPECT_EQ(platform, 0x1234);

    // The host still writes 31, 64 and 0x1234 into the record, but now answers an error; all three
    // outputs have to keep the values set just before.
    services::gAnswer = APIErrGeneral;
    prefVersion = -1;
    std::int32_t nByte = -1;
    platform = 0;
    EXPECT_EQ(bundle.api().Preferences_Platform(&prefVersion, &nByte, buffer, &platform), APIErrGeneral);
    EXPECT_EQ(prefVersion, -1);
    EXPECT_EQ(nByte, -1);
    EXPECT_EQ(platform, 0);
    // The variable is shared by both versions of this test, so the error must not be left behind
    // for the next run.
    services::gAnswer = 0;
}

TEST(BridgeV27, ModelessWindowIsRegisteredWithARecord) {
    Table table(648);
    table[62] = AsSlot(&services::HostModelessWindow);
    Connected bundle(27, table);
    // Ensures that the zeros compared below were sent by the bridge and not there from the start.
    std::memset(static_cast<void*>(&services::gWindow), 0xEE, sizeof(services::gWindow));
    EXPECT_EQ(bundle.api().RegisterModelessWindow(-9, &services::Palette, 0x80000003u, kSomeGuid), 0);
    unsigned char expected[80] = {};
    const std::int32_t id = -9;
    const auto callback = &services::Palette;
    const std::uint32_t flags = 0x80000003u;
    // The id takes bytes 0 to 3, and the 8-byte callback starts at byte 8 after a gap of four. The
    // flags follow at 16 and the identifier directly behind them at 20; the bytes from 36 to 79
    // must be zero.
    std::memcpy(expected, &id, 4);
    std::memcpy(expected + 8, &callback, 8);
    std::memcpy(expected + 16, &flags, 4);
    std::memcpy(expected + 20, &kSomeGuid, 16);
    EXPECT_EQ(std::memcmp(&services::gWindow, expected, 80), 0);
}

TEST(BridgeV27, ServicesWithArgumentsOrAnswersOfTheirOwn) {
    Table table(648);
    InstallClient<68>(table, decltype(QXTestAddOn::SetUnloadable){});
    // The null pointer just gives the recorder its signature, a single pointer argument.
    InstallBare<12>(table, static_cast<GSErrCode (*)(const void*)>(nullptr));
    table[371] = AsSlot(&ClientRecorder<371, GSErrCode, const KV::UniString&, const API_ModulData*>);
    table[219] = AsSlot(&ClientRecorder<219, GSErrCode, API_Elem_Head*, const API_UserData*>);
    Connected bundle(27, table);
    const QXTestAddOn& api = bundle.api();

    Answers()[68] = APIErrGeneral;
    // The host's error is dropped here, unlike in most forwarding functions, so a caller cannot
    // learn of it.
    EXPECT_EQ(api.SetUnloadable(true), 0) << "whatever the host answers";
    EXPECT_EQ(Calls().back().args, (std::vector<std::int64_t>{Address(kClient), 1}));

    EXPECT_EQ(api.RegisterBuiltInLibrary(), 0);
    EXPECT_EQ(Calls().back().args, (std::vector<std::int64_t>{0})) << "one null pointer, no client";

    const KV::UniString name("Data");
    const auto* data = reinterpret_cast<const API_ModulData*>(0xDA7A);
    // The public function takes the data first and the name second, while the host expects the
    // name first; the bridge swaps them.
    EXPECT_EQ(api.ModulData_Store(data, name), 0);
    EXPECT_EQ(Calls().back().args,
              (std::vector<std::int64_t>{Address(kClient), Address(&name), Address(data)}));
    // Deleting has no host function of its own: it goes to slot 371 like storing, with null as the
    // data.
    EXPECT_EQ(api.ModulData_Delete(name), 0);
    EXPECT_EQ(Calls().back().slot, 371);
    EXPECT_EQ(Calls().back().args, (std::vector<std::int64_t>{Address(kClient), Address(&name), 0}));

    API_Elem_Head head{};
    EXPECT_EQ(api.UserData_DeleteUserData(&head), 0);
    EXPECT_EQ(Calls().back().slot, 219);
    // The host gets the address of a record and not null. That record lives inside the bridge, so
    // the test can check just that the pointer is there.
    EXPECT_NE(Calls().back().args.at(2), 0) << "an all-zero user data record";
}

// Operations without the client handle reach their slot with their own arguments only.
struct BareCase {
    // Doubles as the test name, produced from the member name by the macro below.
    const char* name;
    int slot;
    // Takes no version, unlike the one in SlotCase, because these cases run against version 27
    // alone.
    std::function<void(Table&)> install;
    std::function<void(const QXTestAddOn&)> call;
};
void PrintTo(const BareCase& c, std::ostream* os) {
    *os << c.name;
}

class BareSlot : public ::testing::TestWithParam<BareCase> {};

TEST_P(BareSlot, ReachesItsSlotWithoutTheClientHandle) {
    const BareCase& c = GetParam();
    // The recording functions in the other slots reveal a call that goes to the wrong place.
    Table table = FullTrapTable(648);
    c.install(table);
    Connected bundle(27, table);
    c.call(bundle.api());
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].slot, c.slot);
    // Counting the arguments catches a client handle that was added behind the expected one as
    // well as in front.
    EXPECT_EQ(Calls()[0].args.size(), 1u);
    EXPECT_EQ(Calls()[0].args.at(0), 0x5107) << "the first argument, not the client handle";
}

// TYPE has to be the parameter type of the named member, since the number 0x5107 is cast to it.
// The value is not a valid address, which is fine because the recorder notes it without following
// it.
#define QX_BARE_CASE(NAME, SLOT, TYPE)                                                                       \
    BareCase {                                                                                               \
#NAME, SLOT, [](Table& t) { InstallBare<SLOT>(t, decltype(QXTestAddOn::NAME){}); },               \
            [](const QXTestAddOn& a) { a.NAME(reinterpret_cast<TYPE>(0x5107)); }          \
    }

INSTANTIATE_TEST_SUITE_P(Bridge, BareSlot,
                         ::testing::Values(QX_BARE_CASE(DisposeAttrDefsHdls, 155, API_AttributeDef*),
                                           QX_BARE_CASE(DisposeAttrDefsHdlsExt, 156, API_AttributeDefExt*),
                                           QX_BARE_CASE(DisposeElemMemoHdls, 310, API_ElementMemo*),
                                           QX_BARE_CASE(DisposeParagraphsHdl, 311, API_ParagraphType***),
                                           QX_BARE_CASE(DisposeRoomRelationHdls, 312, API_RoomRelation*),
                                           QX_BARE_CASE(FreeCWContourPtr, 313, API_CWContourData**)),
                         [](const auto& info) { return std::string(info.param.name); });

namespace symbols {
// The symbol names that nm lists for the bundle file (dynamic: its exports).
std::vector<std::string> Names(const std::string& options, const std::string& file) {
    std::vector<std::string> names;
    // The single quotes keep a path with spaces in one piece.
    FILE* pipe = popen(("nm " + options + " '" + file + "' 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        return names;
    }
    char line[4096];
    while (std::fgets(line, sizeof(line), pipe) != nullptr) {
        std::string text(line);
        // Strips the line end, because it would otherwise become part of the name and no
        // comparison would match.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        // A line such as "0000000000001a40 T SetImportedFuncAddrs" is cut after its last space; a
        // line without a space is kept whole.
        const std::size_t space = text.rfind(' ');
        names.push_back(space == std::string::npos ? text : text.substr(space + 1));
    }
    pclose(pipe);
    return names;
}
bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}
} // namespace symbols

// The bundle exports the two exchange functions (and the test add-on its one extra export) and
// nothing of the bridge; the plain-name forwarding functions carry no parameter types in their names.
TEST_P(BothVersions, BundleExportsOnlyTheExchangeFunctionsAndKeepsPlainNamesUnmangled) {
    const std::string file = BundleFile(GetParam());
    const std::vector<std::string> exported = symbols::Names("-D --defined-only", file);
    // An empty list means that the tool gave no output, so the test is skipped and does not report
    // missing exports.
    if (exported.empty()) {
        GTEST_SKIP() << "nm is not available";
    }
    // The exact count is what excludes further exports; the three lookups then name the ones
    // allowed.
    EXPECT_EQ(exported.size(), 3u);
    EXPECT_TRUE(symbols::Contains(exported, "GetExportedFuncAddrs"));
    EXPECT_TRUE(symbols::Contains(exported, "SetImportedFuncAddrs"));
    EXPECT_TRUE(symbols::Contains(exported, "QXTestAddOnGet"));

    // Without the dynamic option, nm lists the internal symbols too, so the bridge's functions can
    // be found although they are not exported.
    const std::vector<std::string> all = symbols::Names("--defined-only", file);
    EXPECT_TRUE(symbols::Contains(all, "QXAPI_PStatus"));
    EXPECT_TRUE(symbols::Contains(all, "QXAPI_GetProductRegistry"));
    // Functions with C++ linkage carry their parameter types in the symbol, so the plain name must
    // not occur. The entries above have C linkage and appear just as written.
    EXPECT_FALSE(symbols::Contains(all, "QXAPI_Element_GetElemList")) << "carries its parameter types";
    EXPECT_TRUE(symbols::Contains(all, "CheckEnvironment")) << "the add-on's functions have plain names";
}

} // namespace
