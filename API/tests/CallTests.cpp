// Functions of the bridge that do more than forward: the records they pack, the arguments they send in
// another form, the outputs they clear, the owned objects they hand over, and the ones that need no
// host at all.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "Connected.hpp"
#include "QXAPISlots.hpp"

using namespace HostTable;

namespace {

class CallsOfOwnLogic : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(Calls, CallsOfOwnLogic, ::testing::Values(27, 29),
                         [](const auto& info) { return "v" + std::to_string(info.param); });

// The bytes of the last record that a host function received.
std::vector<unsigned char> gRecord;
void* gRecordAddress = nullptr;
template <class Record> GSErrCode TakeRecord(const Record* record) {
    gRecordAddress = const_cast<Record*>(record);
    gRecord.assign(reinterpret_cast<const unsigned char*>(record),
                   reinterpret_cast<const unsigned char*>(record) + sizeof(Record));
    return 0x1234;
}

template <class T> T At(std::size_t offset) {
    T value;
    std::memcpy(&value, gRecord.data() + offset, sizeof(T));
    return value;
}
// Bytes of the record outside the given fields (offset, width) are zero.
void ExpectZeroOutside(std::initializer_list<std::pair<std::size_t, std::size_t>> fields) {
    std::vector<bool> used(gRecord.size(), false);
    for (auto [offset, width] : fields) {
        for (std::size_t i = offset; i < offset + width; ++i) {
            used[i] = true;
        }
    }
    for (std::size_t i = 0; i < gRecord.size(); ++i) {
        if (!used[i]) {
            EXPECT_EQ(gRecord[i], 0) << "byte " << i;
        }
    }
}

int Slot(int version, int slot27) {
    // The registration slots 0-9 keep their place; 11-30 move down one, 32-53 two.
    if (version == 27 || slot27 <= 9) {
        return slot27;
    }
    return slot27 <= 30 ? slot27 - 1 : slot27 - 2;
}

API_Guid Identifier() {
    API_Guid id;
    unsigned char bytes[16];
    for (int i = 0; i < 16; ++i) {
        bytes[i] = static_cast<unsigned char>(0xF0 + i);
    }
    std::memcpy(&id, bytes, 16);
    return id;
}

// ---- Subtype registrations: one layout, three packers ----------------------------------------------

TEST_P(CallsOfOwnLogic, SubtypeRegistrationsPlaceTheirArgumentsInTheRecordsOrder) {
    const int version = GetParam();
    Table table(TableSize(version));
    table.at(8) = AsSlot(&TakeRecord<SubtypeRegistrationRecord>);
    table.at(9) = AsSlot(&TakeRecord<SubtypeRegistrationRecord>);
    Connected c(version, table);
    const API_Guid id = Identifier();

    // Arguments 1-9; the 16-bit arguments 4, 6, 7, 9 go to 8-14 and argument 5 after them, to 16.
    ASSERT_EQ(c.api().RegisterSubtype(0x81223344u, -2, true, 3, 5, 6, 7, 0x01020304, 9), 0x1234);
    ASSERT_EQ(gRecord.size(), 88u);
    EXPECT_EQ(At<std::uint32_t>(0), 0x81223344u);
    EXPECT_EQ(At<std::int16_t>(4), -2);
    EXPECT_EQ(At<std::uint8_t>(6), 1);
    EXPECT_EQ(At<std::int16_t>(8), 3);
    EXPECT_EQ(At<std::int16_t>(10), 6);
    EXPECT_EQ(At<std::int16_t>(12), 7);
    EXPECT_EQ(At<std::int16_t>(14), 9);
    EXPECT_EQ(At<std::int16_t>(16), 5);
    EXPECT_EQ(At<std::int32_t>(20), 0x01020304);
    ExpectZeroOutside({{0, 8}, {8, 10}, {20, 4}});

    ASSERT_EQ(c.api().RegisterSubtypeX(-5, 2, false, 3, 5, 6, 7, 8, 9, 0x1111222233334444, -7,
                                       0x5555666677778888, &id),
              0x1234);
    EXPECT_EQ(At<std::int32_t>(0), -5);
    EXPECT_EQ(At<std::int16_t>(4), 2);
    EXPECT_EQ(At<std::uint8_t>(6), 0);
    EXPECT_EQ(At<std::int16_t>(16), 5);
    EXPECT_EQ(At<std::int64_t>(24), 0x1111222233334444);
    EXPECT_EQ(At<std::int32_t>(32), -7);
    EXPECT_EQ(At<std::int64_t>(40), 0x5555666677778888);
    EXPECT_EQ(std::memcmp(gRecord.data() + 48, &id, 16), 0);
    ExpectZeroOutside({{0, 7}, {8, 10}, {20, 4}, {24, 12}, {40, 24}});

    // The built-in form keeps argument 2 (32-bit) at 64 and its bool argument 12 at 68, and leaves 4 and
    // 40 empty.
    ASSERT_EQ(c.api().RegisterBuiltInSubtype(11, 0x7ABCDEF0, true, 3, 5, 6, 7, 8, 9, -1, 12, true, &id),
              0x1234);
    EXPECT_EQ(At<std::int32_t>(0), 11);
    EXPECT_EQ(At<std::int16_t>(4), 0);
    EXPECT_EQ(At<std::int64_t>(24), -1);
    EXPECT_EQ(At<std::int32_t>(32), 12);
    EXPECT_EQ(At<std::int64_t>(40), 0);
    EXPECT_EQ(std::memcmp(gRecord.data() + 48, &id, 16), 0);
    EXPECT_EQ(At<std::int32_t>(64), 0x7ABCDEF0);
    EXPECT_EQ(At<std::uint8_t>(68), 1);
    ExpectZeroOutside({{0, 4}, {6, 1}, {8, 10}, {20, 4}, {24, 12}, {48, 21}});

    // Without an identifier its 16 bytes stay zero.
    ASSERT_EQ(c.api().RegisterBuiltInSubtype(11, 2, false, 3, 5, 6, 7, 8, 9, 10, 12, false, nullptr), 0x1234);
    EXPECT_TRUE(
        std::all_of(gRecord.begin() + 48, gRecord.begin() + 64, [](unsigned char b) { return b == 0; }));
}

TEST_P(CallsOfOwnLogic, RegistrationsWithAnEmptySlotAnswerMissingFunctionAndCallNothing) {
    const int version = GetParam();
    Connected c(version, Table(TableSize(version)));
    const API_Guid id = Identifier();
    const API_ElemType type{};
    gRecord.clear();
    EXPECT_EQ(c.api().RegisterSubtype(1, 2, true, 3, 4, 5, 6, 7, 8), kMissing);
    EXPECT_EQ(c.api().RegisterSubtypeX(1, 2, true, 3, 4, 5, 6, 7, 8, 9, 10, 11, &id), kMissing);
    EXPECT_EQ(c.api().RegisterBuiltInSubtype(1, 2, true, 3, 4, 5, 6, 7, 8, 9, 10, true, &id), kMissing);
    EXPECT_EQ(c.api().RegisterPropertyObjectHandler(1), kMissing);
    EXPECT_EQ(c.api().RegisterSettingsPanel(1, type, 2, 3, 4, 5, true), kMissing);
    EXPECT_EQ(c.api().RegisterAttributePanel(1, API_LayerID, 2, 3, 4, 5), kMissing);
    EXPECT_EQ(c.api().RegisterInfoBoxPanel(1, type, 2, 3, true), kMissing);
    EXPECT_EQ(c.api().RegisterSettingsObserver(type), kMissing);
    EXPECT_EQ(c.api().InstallSubtypeHandlers(1, 2, 3), kMissing);
    EXPECT_EQ(c.api().RegisterESYM(1, static_cast<API_LibTypeID>(6), 0), kMissing) << "the slot comes first";
    if (version == 27) {
        EXPECT_EQ(c.api().RegisterTool(1), kMissing);
    }
    EXPECT_TRUE(gRecord.empty());
}

// ---- Panels -------------------------------------------------------------------------------------------

TEST_P(CallsOfOwnLogic, PanelRegistrationsFillTheFieldsOfTheirKind) {
    const int version = GetParam();
    Table table(TableSize(version));
    table.at(Slot(version, 13)) = AsSlot(&TakeRecord<PanelRegistrationRecord>);
    Connected c(version, table);
    API_ElemType type{};
    type.typeID = API_BeamID;
    type.variationID = static_cast<API_ElemVariationID>(0x55);
    type.classID = Identifier();

    ASSERT_EQ(c.api().RegisterSettingsPanel(-9, type, 31, 32, 33, 34, true), 0x1234);
    ASSERT_EQ(gRecord.size(), 60u);
    EXPECT_EQ(At<std::int32_t>(0), 1);
    EXPECT_EQ(std::memcmp(gRecord.data() + 4, &type, 24), 0);
    EXPECT_EQ(At<std::int32_t>(32), -9);
    EXPECT_EQ(At<std::int16_t>(36), 31);
    EXPECT_EQ(At<std::int16_t>(38), 32);
    EXPECT_EQ(At<std::int16_t>(40), 33);
    EXPECT_EQ(At<std::uint8_t>(42), 1);
    EXPECT_EQ(At<std::int16_t>(44), 34);
    ExpectZeroOutside({{0, 28}, {32, 11}, {44, 2}});

    ASSERT_EQ(c.api().RegisterAttributePanel(7, API_LinetypeID, 41, 42, 43, 44), 0x1234);
    EXPECT_EQ(At<std::int32_t>(0), 2);
    EXPECT_EQ(At<std::int32_t>(28), API_LinetypeID);
    EXPECT_EQ(At<std::int16_t>(36), 41);
    EXPECT_EQ(At<std::uint8_t>(42), 1) << "an attribute panel is always flagged";
    EXPECT_EQ(At<std::int16_t>(44), 44);
    ExpectZeroOutside({{0, 4}, {28, 15}, {44, 2}});

    // The info-box panel has no icon: its two ids sit at 38 and 40, and 36 and 44 stay zero.
    ASSERT_EQ(c.api().RegisterInfoBoxPanel(8, type, 51, 52, true), 0x1234);
    EXPECT_EQ(At<std::int32_t>(0), 3);
    EXPECT_EQ(std::memcmp(gRecord.data() + 4, &type, 24), 0);
    EXPECT_EQ(At<std::int32_t>(32), 8);
    EXPECT_EQ(At<std::int16_t>(36), 0);
    EXPECT_EQ(At<std::int16_t>(38), 51);
    EXPECT_EQ(At<std::int16_t>(40), 52);
    EXPECT_EQ(At<std::uint8_t>(42), 1);
    EXPECT_EQ(At<std::int16_t>(44), 0);
    ExpectZeroOutside({{0, 28}, {32, 4}, {38, 5}});
}

TEST_P(CallsOfOwnLogic, SmallRegistrationRecordsAndTheElementTypeCopy) {
    const int version = GetParam();
    Table table(TableSize(version));
    table.at(Slot(version, 11)) = AsSlot(&TakeRecord<PropertyObjectRegistrationRecord>);
    table.at(Slot(version, 21)) = AsSlot(&TakeRecord<API_ElemType>);
    if (version == 27) {
        table.at(10) = AsSlot(&TakeRecord<ToolRegistrationRecord>);
    }
    Connected c(version, table);

    ASSERT_EQ(c.api().RegisterPropertyObjectHandler(-3), 0x1234);
    ASSERT_EQ(gRecord.size(), 16u);
    EXPECT_EQ(At<std::int16_t>(0), -3);
    ExpectZeroOutside({{0, 2}});

    API_ElemType type{};
    type.typeID = API_ColumnID;
    type.classID = Identifier();
    ASSERT_EQ(c.api().RegisterSettingsObserver(type), 0x1234);
    EXPECT_NE(gRecordAddress, &type) << "the host gets a copy";
    EXPECT_EQ(std::memcmp(gRecord.data(), &type, 24), 0);

    if (version == 27) {
        ASSERT_EQ(c.api().RegisterTool(0x7001), 0x1234);
        ASSERT_EQ(gRecord.size(), 20u);
        EXPECT_EQ(At<std::int32_t>(0), 0x7001);
        ExpectZeroOutside({{0, 4}});
    }
}

void* gClientSeen = nullptr;
std::int32_t gSignature = 0;
GSErrCode HostSubtypeHandlers(void* client, std::int32_t signature, const SubtypeHandlerRecord* record) {
    gClientSeen = client;
    gSignature = signature;
    return TakeRecord(record);
}

TEST_P(CallsOfOwnLogic, SubtypeHandlersTravelInARecordAfterTheClientAndTheSignature) {
    const int version = GetParam();
    Table table(TableSize(version));
    table.at(Slot(version, 29)) = AsSlot(&HostSubtypeHandlers);
    Connected c(version, table);
    ASSERT_EQ(c.api().InstallSubtypeHandlers(-4, 0x1111, 0x2222), 0x1234);
    EXPECT_EQ(gClientSeen, kClient);
    EXPECT_EQ(gSignature, -4);
    ASSERT_EQ(gRecord.size(), 32u);
    EXPECT_EQ(At<std::int64_t>(0), 0x1111);
    EXPECT_EQ(At<std::int64_t>(8), 0x2222);
    ExpectZeroOutside({{0, 16}});
}

// ---- Owned objects handed over ----------------------------------------------------------------------

int gDeleted = 0;
struct Command : API_AddOnCommand {
    ~Command() override { ++gDeleted; }
};
struct Handler : API_IEventHandler {
    ~Handler() override { ++gDeleted; }
};

enum class HostDoes { Keep, Leave, Throw };
HostDoes gHostDoes = HostDoes::Leave;
std::vector<API_AddOnCommand*> gKept;
int gDeletedDuringCall = -1;

GSErrCode HostCommand(void* client, KV::Owner<API_AddOnCommand>* holder) {
    EXPECT_EQ(client, kClient);
    EXPECT_FALSE(holder->IsNull());
    gDeletedDuringCall = gDeleted;
    if (gHostDoes == HostDoes::Keep) {
        gKept.push_back(holder->Release());
    } else if (gHostDoes == HostDoes::Throw) {
        throw std::runtime_error("host failed");
    }
    return 0x55;
}

GSErrCode HostEventHandler(void* client, KV::Owner<API_IEventHandler>* holder, API_Guid& id) {
    EXPECT_EQ(client, kClient);
    id = Identifier();
    gDeletedDuringCall = gDeleted;
    if (gHostDoes == HostDoes::Keep) {
        delete holder->Release(); // taken, and the host's own to end
    }
    return 0x66;
}

TEST_P(CallsOfOwnLogic, AnOwnedCommandIsDeletedOnceUnlessTheHostKeepsIt) {
    const int version = GetParam();
    Table table(TableSize(version));
    table.at(Slot(version, 34)) = AsSlot(&HostCommand);
    Connected c(version, table);

    gDeleted = 0;
    gHostDoes = HostDoes::Leave;
    EXPECT_EQ(c.api().InstallAddOnCommandHandler(KV::Owner<API_AddOnCommand>(new Command)), 0x55);
    EXPECT_EQ(gDeletedDuringCall, 0) << "the object lives while the host holds it";
    EXPECT_EQ(gDeleted, 1);

    gDeleted = 0;
    gHostDoes = HostDoes::Keep;
    EXPECT_EQ(c.api().InstallAddOnCommandHandler(KV::Owner<API_AddOnCommand>(new Command)), 0x55);
    EXPECT_EQ(gDeleted, 0);
    ASSERT_EQ(gKept.size(), 1u);
    delete gKept.back();
    gKept.clear();
    EXPECT_EQ(gDeleted, 1);

    gDeleted = 0;
    gHostDoes = HostDoes::Throw;
    EXPECT_THROW(c.api().InstallAddOnCommandHandler(KV::Owner<API_AddOnCommand>(new Command)),
                 std::runtime_error);
    EXPECT_EQ(gDeleted, 1) << "deleted also when the host call ends by an exception";

    gHostDoes = HostDoes::Leave;
}

TEST_P(CallsOfOwnLogic, WithAnEmptySlotTheOwnedObjectStaysWithTheCallersHolder) {
    const int version = GetParam();
    Connected c(version, Table(TableSize(version)));
    gDeleted = 0;
    API_Guid id{};
    EXPECT_EQ(c.api().InstallAddOnCommandHandler(KV::Owner<API_AddOnCommand>(new Command)), kMissing);
    EXPECT_EQ(c.api().RegisterEventHandler(KV::Owner<API_IEventHandler>(new Handler), id), kMissing);
    EXPECT_EQ(gDeleted, 2) << "each deleted once, by the holder the caller passed";
    EXPECT_EQ(id, APINULLGuid);
}

TEST_P(CallsOfOwnLogic, AnEventHandlerIsHandedOverAndTheHostWritesItsId) {
    const int version = GetParam();
    Table table(TableSize(version));
    table.at(version == 27 ? 591 : 579) = AsSlot(&HostEventHandler);
    Connected c(version, table);
    for (HostDoes does : {HostDoes::Leave, HostDoes::Keep}) {
        gDeleted = 0;
        gHostDoes = does;
        API_Guid id{};
        EXPECT_EQ(c.api().RegisterEventHandler(KV::Owner<API_IEventHandler>(new Handler), id), 0x66);
        EXPECT_EQ(id, Identifier());
        EXPECT_EQ(gDeletedDuringCall, 0);
        EXPECT_EQ(gDeleted, 1);
    }
    gHostDoes = HostDoes::Leave;
}

// ---- Arguments sent in another form -----------------------------------------------------------------

std::vector<API_AttributeIndex> gIndices;
API_AttrTypeID gType = API_ZombieAttrID;
GSErrCode HostDeleteMore(void* client, API_AttrTypeID type, const KV::Array<API_AttributeIndex>& indices) {
    gClientSeen = client;
    gType = type;
    gIndices.assign(indices.begin(), indices.end());
    return 0x77;
}

TEST_P(CallsOfOwnLogic, DeletingOneAttributeSendsItsTypeAndAOneIndexList) {
    const int version = GetParam();
    Table table(TableSize(version));
    table.at(131) = AsSlot(&HostDeleteMore); // 131 in both layouts
    Connected c(version, table);
    API_Attr_Head head;
    head.typeID = API_LinetypeID;
    head.index = 42;
    EXPECT_EQ(c.api().Attribute_Delete(head), 0x77);
    EXPECT_EQ(gClientSeen, kClient);
    EXPECT_EQ(gType, API_LinetypeID);
    EXPECT_EQ(gIndices, std::vector<API_AttributeIndex>{42});
}

std::uint32_t gVertex1 = 0, gVertex2 = 0;
const void* gVertexAddress = nullptr;
std::int32_t* gEdgeSeen = nullptr;
GSErrCode HostAddEdge(void* body, const std::uint32_t* v1, const std::uint32_t* v2, std::int32_t& edge) {
    gClientSeen = body;
    gVertex1 = *v1;
    gVertex2 = *v2;
    gVertexAddress = v1;
    gEdgeSeen = &edge;
    edge = 17;
    return 0x78;
}
APIOptional<API_AttributeIndex> gMaterial;
const void* gEdges = nullptr;
GSErrCode HostAddPolygon(void* body, const KV::Array<std::int32_t>& edges, std::int32_t normal,
                         APIOptional<API_AttributeIndex> material, std::uint32_t& polygon) {
    gClientSeen = body;
    gEdges = &edges;
    gMaterial = material;
    polygon = static_cast<std::uint32_t>(normal) + 1;
    return 0x79;
}

TEST_P(CallsOfOwnLogic, BodyBuildingSendsVertexNumbersByAddressAndTheMaterialByValue) {
    const int version = GetParam();
    Table table(TableSize(version));
    table.at(version == 27 ? 480 : 466) = AsSlot(&HostAddEdge);
    table.at(version == 27 ? 482 : 468) = AsSlot(&HostAddPolygon);
    Connected c(version, table);
    void* const body = reinterpret_cast<void*>(0xB0D1);

    std::int32_t edge = 0;
    EXPECT_EQ(c.api().Body_AddEdge(body, 0x80000001u, 7, edge), 0x78);
    EXPECT_EQ(gClientSeen, body) << "no client handle";
    EXPECT_EQ(gVertex1, 0x80000001u);
    EXPECT_EQ(gVertex2, 7u);
    EXPECT_EQ(gEdgeSeen, &edge);
    EXPECT_EQ(edge, 17);

    KV::Array<std::int32_t> edges;
    edges.Push(1);
    APIOptional<API_AttributeIndex> material;
    material.hasValue = true;
    material.value = -6;
    std::uint32_t polygon = 0;
    EXPECT_EQ(c.api().Body_AddPolygon(body, edges, 4, material, polygon), 0x79);
    EXPECT_EQ(gEdges, &edges);
    EXPECT_TRUE(gMaterial.hasValue);
    EXPECT_EQ(gMaterial.value, -6);
    EXPECT_EQ(polygon, 5u);
}

// ---- Outputs cleared before the slot test ------------------------------------------------------------

TEST_P(CallsOfOwnLogic, OutputPointersAreClearedAlsoWhenTheSlotIsEmpty) {
    const int version = GetParam();
    Connected c(version, Table(TableSize(version)));
    auto* junk = reinterpret_cast<API_AddParType**>(0x5A5A);
    API_AddParType** addPars = junk;
    char** section = reinterpret_cast<char**>(0x5A5A);
    char** paramDef = reinterpret_cast<char**>(0x5A5A);
    std::int32_t** polygons = reinterpret_cast<std::int32_t**>(0x5A5A);

    EXPECT_EQ(c.api().LibraryPart_GetParams(1, nullptr, nullptr, nullptr, &addPars), kMissing);
    EXPECT_EQ(c.api().LibraryPart_GetSection(1, nullptr, &section, nullptr, nullptr), kMissing);
    EXPECT_EQ(
        c.api().LibraryPart_GetSect_ParamDef(nullptr, nullptr, nullptr, nullptr, nullptr, &paramDef, nullptr),
        kMissing);
    EXPECT_EQ(c.api().ModelAccess_DecomposePgon(1, &polygons), kMissing);
    EXPECT_EQ(addPars, nullptr);
    EXPECT_EQ(section, nullptr);
    EXPECT_EQ(paramDef, nullptr);
    EXPECT_EQ(polygons, nullptr);

    // Without an output pointer there is nothing to clear.
    EXPECT_EQ(c.api().LibraryPart_GetParams(1, nullptr, nullptr, nullptr, nullptr), kMissing);
    EXPECT_EQ(c.api().ModelAccess_DecomposePgon(1, nullptr), kMissing);
    EXPECT_TRUE(Calls().empty());
}

bool gOutputWasClear = false;
API_AddParType** const kFilled = reinterpret_cast<API_AddParType**>(0xF111);
GSErrCode HostGetParams(void* client, std::int32_t libIndex, double*, double*, std::int32_t*,
                        API_AddParType*** addPars) {
    gClientSeen = client;
    gOutputWasClear = *addPars == nullptr;
    *addPars = kFilled;
    return libIndex;
}

TEST_P(CallsOfOwnLogic, OutputPointersAreClearedBeforeTheHostFillsThem) {
    const int version = GetParam();
    Table table(TableSize(version));
    table.at(version == 27 ? 179 : 175) = AsSlot(&HostGetParams);
    Connected c(version, table);
    API_AddParType** addPars = reinterpret_cast<API_AddParType**>(0x5A5A);
    EXPECT_EQ(c.api().LibraryPart_GetParams(-3, nullptr, nullptr, nullptr, &addPars), -3);
    EXPECT_EQ(gClientSeen, kClient);
    EXPECT_TRUE(gOutputWasClear);
    EXPECT_EQ(addPars, kFilled);
}

// ---- Disposers that need no host ---------------------------------------------------------------------

int gObjectsDeleted = 0;
struct Part : API_OwnedObject {
    ~Part() override { ++gObjectsDeleted; }
};

GSHandle NewHandle() {
    return BMAllocateHandle(16, 0, 0);
}
template <class Relation> void FillRelation(Relation& relation, bool withObjects) {
    std::memset(static_cast<void*>(&relation), 0, sizeof(relation));
    for (GSHandle& handle : relation.handles) {
        handle = NewHandle();
    }
    if constexpr (requires { relation.objects; }) {
        for (std::size_t i = 0; i < 5; ++i) {
            relation.objects[i] = withObjects && i != 2 ? new Part : nullptr; // one empty place
        }
    }
    std::memset(relation.data, 0x3C, sizeof(relation.data));
}
template <class Relation> bool AllZero(const Relation& relation) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&relation);
    return std::all_of(bytes, bytes + sizeof(Relation), [](unsigned char b) { return b == 0; });
}

// Run with the address sanitizer, these also show that every handle and object is freed exactly once.
TEST_P(CallsOfOwnLogic, RelationDisposersFreeEveryHandleAndObjectAndClearTheRecord) {
    Bundle bundle(BundleFile(GetParam())); // no table, no host: they call nothing
    API_WallRelation wall;
    FillRelation(wall, false);
    for (GSHandle& handle : wall.moreHandles) {
        handle = NewHandle();
    }
    bundle.api->DisposeWallRelationHdls(&wall);
    EXPECT_TRUE(AllZero(wall));

    gObjectsDeleted = 0;
    API_BeamSegmentRelation segment;
    FillRelation(segment, true);
    bundle.api->DisposeBeamSegmentRelationHdls(&segment);
    EXPECT_EQ(gObjectsDeleted, 4);
    EXPECT_TRUE(AllZero(segment));

    gObjectsDeleted = 0;
    API_BeamRelation beam;
    FillRelation(beam, true);
    beam.segments = new KV::Array<API_BeamSegmentRelation>;
    for (int i = 0; i < 2; ++i) {
        API_BeamSegmentRelation s;
        FillRelation(s, true);
        beam.segments->Push(s);
    }
    bundle.api->DisposeBeamRelationHdls(&beam);
    EXPECT_EQ(gObjectsDeleted, 12) << "the beam's own four and four of each segment";
    EXPECT_TRUE(AllZero(beam));

    // A segment list without records is still deleted.
    FillRelation(beam, false);
    beam.segments = new KV::Array<API_BeamSegmentRelation>;
    bundle.api->DisposeBeamRelationHdls(&beam);
    EXPECT_TRUE(AllZero(beam));
}

// ---- Resource strings --------------------------------------------------------------------------------

TEST_P(CallsOfOwnLogic, ResourceStringsAreReadFromTheGivenModuleByKind) {
    Bundle bundle(BundleFile(GetParam()));
    const std::int64_t module = bundle.api->GetOwnResModule();
    char text[256] = {};
    EXPECT_TRUE(bundle.api->Resource_GetLocStr(text, 32000, 1, module));
    EXPECT_STREQ(text, "Test add-on");
    std::uint16_t wide[256] = {};
    EXPECT_TRUE(bundle.api->Resource_GetLocUStr(wide, 32000, 2, module));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide)), u"Drives the bridge for its tests.");
    // The fixed strings are another list under the same id.
    EXPECT_TRUE(bundle.api->Resource_GetFixStr(text, 32000, 1, module));
    EXPECT_STREQ(text, "fixed text");
    EXPECT_FALSE(bundle.api->Resource_GetFixStr(text, 32000, 2, module));
    EXPECT_FALSE(bundle.api->Resource_GetLocStr(text, 32000, 1, -1)) << "no module";
}

// ---- Functions written by hand that forward what they prepared ---------------------------------------

// With every other slot a trap, the function reaches the slot of its row (or its entry) once, with the
// client handle first where its row says so and its arguments unchanged, and answers the host's answer.
struct HandCase {
    const char* name;
    int version; // 0: both versions
    const char* id;
    FuncPtr recorder; // a recorder of the host function's exact type, tagged kHand
    std::function<std::int64_t(const QXTestAddOn&)> call;
    std::vector<std::int64_t> args; // the client handle and then the arguments, as the host receives them
};
void PrintTo(const HandCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr int kHand = 1000;
template <class R, class... A> FuncPtr ClientAt() {
    return AsSlot(&ClientRecorder<kHand, R, A...>);
}
template <class R, class... A> FuncPtr BareAt() {
    return AsSlot(&BareRecorder<kHand, R, A...>);
}

class HandWritten : public ::testing::TestWithParam<std::tuple<HandCase, int>> {};

TEST_P(HandWritten, ReachesItsSlotOnceWithItsArgumentsAndAnswersTheHostsAnswer) {
    const auto& [c, version] = GetParam();
    if (c.version != 0 && c.version != version) {
        GTEST_SKIP() << "version " << c.version << " only";
    }
    const QXAPISlots::Operation* op = QXAPISlots::FindOperation(version, c.id);
    ASSERT_NE(op, nullptr) << c.id;
    Table table = FullTrapTable(TableSize(version));
    table.at(static_cast<std::size_t>(op->slot)) = c.recorder;
    Connected bundle(version, table);
    Answers()[kHand] = static_cast<std::int32_t>(0x81065432u);
    EXPECT_EQ(c.call(bundle.api()), static_cast<std::int32_t>(0x81065432u));
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].slot, kHand) << "another slot was read";
    EXPECT_EQ(Calls()[0].args, c.args);
}

API_Element* const kElement = reinterpret_cast<API_Element*>(0xE1E);
std::vector<unsigned char> gMemo(API_ElementMemoSize);
std::vector<API_SubElement> gSubs(2);
std::vector<unsigned char> gDefinition(API_AttributeDefExtSize);
const API_Guid gElementGuid = Identifier();
char** gSection = nullptr;
std::int32_t** gPolygons = nullptr;
const KV::UniString gName("Module");
auto* const kModulData = reinterpret_cast<API_ModulData*>(0xDA7A);
const std::function<GSErrCode()> gCommand = [] { return GSErrCode{0}; };
API_ServerApplicationInfo gApplication;

API_ElementMemo* Memo() {
    return reinterpret_cast<API_ElementMemo*>(gMemo.data());
}
template <class T> std::int64_t Addr(T* p) {
    return Address(p);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, HandWritten,
    ::testing::Combine(
        ::testing::Values(
            HandCase{"GetDefaults",
                     0,
                     "Element_GetDefaults",
                     ClientAt<GSErrCode, API_Element*, API_ElementMemo*>(),
                     [](const QXTestAddOn& a) { return a.Element_GetDefaults(kElement, Memo()); },
                     {Address(kClient), Addr(kElement), Addr(gMemo.data())}},
            HandCase{"GetDefaultsExt",
                     0,
                     "Element_GetDefaultsExt",
                     ClientAt<GSErrCode, API_Element*, API_ElementMemo*, std::uint32_t, API_SubElement*>(),
                     [](const QXTestAddOn& a) {
                         return a.Element_GetDefaultsExt(kElement, Memo(), 2, gSubs.data());
                     },
                     {Address(kClient), Addr(kElement), Addr(gMemo.data()), 2, Addr(gSubs.data())}},
            HandCase{"GetMemo",
                     0,
                     "Element_GetMemo",
                     ClientAt<GSErrCode, const API_Guid&, API_ElementMemo*, std::uint64_t>(),
                     [](const QXTestAddOn& a) {
                         return a.Element_GetMemo(gElementGuid, Memo(), 0x8000000000000001u);
                     },
                     {Address(kClient), Addr(&gElementGuid), Addr(gMemo.data()),
                      static_cast<std::int64_t>(0x8000000000000001u)}},
            HandCase{"GetMemoOfSubElements",
                     27,
                     "Element_GetMemo_ExternalHierarchical",
                     ClientAt<GSErrCode, const API_Guid&, std::uint32_t, API_SubElement*, std::uint64_t>(),
                     [](const QXTestAddOn& a) {
                         return a.Element_GetMemo_ExternalHierarchical(gElementGuid, 2, gSubs.data(), 5);
                     },
                     {Address(kClient), Addr(&gElementGuid), 2, Addr(gSubs.data()), 5}},
            HandCase{"GetDefWithoutClient",
                     0,
                     "Attribute_GetDef",
                     BareAt<GSErrCode, API_AttrTypeID, API_AttributeIndex, API_AttributeDef*>(),
                     [](const QXTestAddOn& a) {
                         return a.Attribute_GetDef(API_LinetypeID, -3,
                                                   reinterpret_cast<API_AttributeDef*>(gDefinition.data()));
                     },
                     {API_LinetypeID, -3, Addr(gDefinition.data())}},
            HandCase{"GetDefExt",
                     0,
                     "Attribute_GetDefExt",
                     ClientAt<GSErrCode, API_AttrTypeID, API_AttributeIndex, API_AttributeDefExt*>(),
                     [](const QXTestAddOn& a) {
                         return a.Attribute_GetDefExt(
                             API_LinetypeID, 4, reinterpret_cast<API_AttributeDefExt*>(gDefinition.data()));
                     },
                     {Address(kClient), API_LinetypeID, 4, Addr(gDefinition.data())}},
            HandCase{"GetSection",
                     0,
                     "LibraryPart_GetSection",
                     ClientAt<GSErrCode, std::int32_t, API_LibPartSection*, char***, KV::UniString*,
                              KV::UniString*>(),
                     [](const QXTestAddOn& a) {
                         return a.LibraryPart_GetSection(-7, reinterpret_cast<API_LibPartSection*>(0x5EC),
                                                         &gSection, nullptr,
                                                         const_cast<KV::UniString*>(&gName));
                     },
                     {Address(kClient), -7, 0x5EC, Addr(&gSection), 0, Addr(&gName)}},
            HandCase{"GetSectParamDef",
                     0,
                     "LibraryPart_GetSect_ParamDef",
                     ClientAt<GSErrCode, const API_LibPart*, API_AddParType**, double*, double*, char**,
                              char***, KV::UniString*>(),
                     [](const QXTestAddOn& a) {
                         return a.LibraryPart_GetSect_ParamDef(reinterpret_cast<const API_LibPart*>(0x11B),
                                                               reinterpret_cast<API_AddParType**>(0xADD),
                                                               nullptr, nullptr, nullptr, &gSection, nullptr);
                     },
                     {Address(kClient), 0x11B, 0xADD, 0, 0, 0, Addr(&gSection), 0}},
            HandCase{"DecomposePgon",
                     0,
                     "ModelAccess_DecomposePgon",
                     ClientAt<GSErrCode, std::int32_t, std::int32_t***>(),
                     [](const QXTestAddOn& a) { return a.ModelAccess_DecomposePgon(9, &gPolygons); },
                     {Address(kClient), 9, Addr(&gPolygons)}},
            HandCase{"ModulDataInfoNameFirst",
                     0,
                     "ModulData_GetInfo",
                     ClientAt<GSErrCode, const KV::UniString&, API_ModulData*>(),
                     [](const QXTestAddOn& a) { return a.ModulData_GetInfo(kModulData, gName); },
                     {Address(kClient), Addr(&gName), Addr(kModulData)}},
            HandCase{"ModulDataNameFirst",
                     0,
                     "ModulData_Get",
                     ClientAt<GSErrCode, const KV::UniString&, API_ModulData*>(),
                     [](const QXTestAddOn& a) { return a.ModulData_Get(kModulData, gName); },
                     {Address(kClient), Addr(&gName), Addr(kModulData)}},
            HandCase{"CallCommand",
                     0,
                     "CallCommand",
                     ClientAt<GSErrCode, const KV::UniString&, const std::function<GSErrCode()>&>(),
                     [](const QXTestAddOn& a) { return a.CallCommand(gName, gCommand); },
                     {Address(kClient), Addr(&gName), Addr(&gCommand)}},
            HandCase{"ReleaseNumber",
                     0,
                     "GetReleaseNumber",
                     AsSlot(&Selector3<kHand>),
                     [](const QXTestAddOn& a) {
                         a.GetReleaseNumber(&gApplication);
                         return std::int64_t{static_cast<std::int32_t>(0x81065432u)}; // no answer of its own
                     },
                     {Address(kClient), Code("APPL"), Addr(&gApplication), 0, 0}}),
        ::testing::Values(27, 29)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_v" + std::to_string(std::get<1>(info.param));
    });

// ---- The version-29 read of sub-element memos -----------------------------------------------------------

std::vector<API_SubElement>* gSubElemsSeen = nullptr;
bool gMemosWereClear = false;
GSErrCode HostMemoExternal(void* client, const API_Guid&, std::vector<API_SubElement>& subs,
                           std::uint64_t mask) {
    gClientSeen = client;
    gSubElemsSeen = &subs;
    gMemosWereClear = true;
    for (const API_SubElement& sub : subs) {
        for (std::size_t i = API_SubElementMemoOffset; i < API_SubElementMemoOffset + API_ElementMemoSize;
             ++i) {
            gMemosWereClear = gMemosWereClear && sub.bytes[i] == 0;
        }
        gMemosWereClear = gMemosWereClear && sub.bytes[API_SubElementMemoOffset - 1] == 0xEE &&
                          sub.bytes[API_SubElementMemoOffset + API_ElementMemoSize] == 0xEE;
    }
    return static_cast<GSErrCode>(mask);
}

TEST(CallsV29, SubElementMemosAreClearedInTheVectorThatIsPassedOnEvenWhenEmpty) {
    Table table(TableSize(29));
    table.at(271) = AsSlot(&HostMemoExternal);
    Connected c(29, table);
    std::vector<API_SubElement> subs(3);
    for (API_SubElement& sub : subs) {
        std::memset(sub.bytes, 0xEE, sizeof(sub.bytes));
    }
    EXPECT_EQ(c.api().Element_GetMemo_ExternalHierarchical29(APINULLGuid, subs, 9), 9);
    EXPECT_EQ(gClientSeen, kClient);
    EXPECT_EQ(gSubElemsSeen, &subs);
    EXPECT_TRUE(gMemosWereClear) << "the memo of every sub-element, and nothing around it";

    std::vector<API_SubElement> none;
    gSubElemsSeen = nullptr;
    EXPECT_EQ(c.api().Element_GetMemo_ExternalHierarchical29(APINULLGuid, none, 0), 0)
        << "no null-argument answer";
    EXPECT_EQ(gSubElemsSeen, &none);
}

} // namespace
