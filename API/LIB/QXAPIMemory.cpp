// Freeing what the host places into records, and the add-on's resource strings: the functions of the
// bridge that need no host function (the relation disposers, the resource readers) or call one only per
// record (the model view options).

#include <cstring>

#include "QXAPIBridge.hpp"
#include "YR.hpp"

using namespace QXAPIBridge;

namespace {

// Frees a handle through a copy: the field keeps its value until the record is cleared.
void FreeHandle(GSHandle handle) {
    BMKillHandle(&handle);
}

template <class Relation> void FreeHandles(const Relation& relation) {
    for (GSHandle handle : relation.handles) {
        FreeHandle(handle);
    }
}

template <class Relation> void DeleteObjects(const Relation& relation) {
    for (API_OwnedObject* object : relation.objects) {
        delete object; // nothing for null
    }
}

} // namespace

// The block's byte size gives the record count, and an optional host call per record comes before
// the block itself is freed. A null argument or a null block returns at once, so calling again
// after a free does nothing.
void QXAPI_FreeQVLModelViewOptionsPtr(API_QVLModelViewOptions** block) {
    if (block == nullptr || *block == nullptr) {
        return;
    }
    // An empty slot skips just the per-record calls; the block is still freed below.
    const FuncPtr slot = gImpList[Slots::FreeQVLModelViewOptionsPtr];
    if (slot != nullptr) {
        char* records = reinterpret_cast<char*>(*block);
        const std::int32_t size = static_cast<std::int32_t>(BMGetPtrSize(records));
        // Integer division drops a partial record at the end: with records of 632 bytes, a block
        // of 1263 bytes counts as one, and the last 631 bytes are not visited.
        const std::int32_t count =
            size > 0 ? size / static_cast<std::int32_t>(API_QVLModelViewOptionsSize) : 0;
        for (std::int32_t i = 0; i < count; ++i) {
            char* addPars = records + static_cast<std::size_t>(i) * API_QVLModelViewOptionsSize +
                            API_QVLModelViewOptionsAddParsOffset;
            reinterpret_cast<GSErrCode (*)(API_AddParType***)>(slot)(
                reinterpret_cast<API_AddParType***>(addPars));
        }
    }
    BMKillPtr(reinterpret_cast<GSPtr*>(block));
}

// The relation must not be null, as it is dereferenced without a test. Walls carry a second group
// of handles, freed here before the whole record is cleared.
void QXAPI_DisposeWallRelationHdls(API_WallRelation* relation) {
    FreeHandles(*relation);
    for (GSHandle handle : relation->moreHandles) {
        FreeHandle(handle);
    }
    // Freeing worked on copies of the fields, so until this line they still hold addresses of
    // freed memory.
    std::memset(static_cast<void*>(relation), 0, sizeof(*relation));
}

void QXAPI_DisposeBeamSegmentRelationHdls(API_BeamSegmentRelation* relation) {
    FreeHandles(*relation);
    DeleteObjects(*relation);
    std::memset(static_cast<void*>(relation), 0, sizeof(*relation));
}

void QXAPI_DisposeBeamRelationHdls(API_BeamRelation* relation) {
    FreeHandles(*relation);
    DeleteObjects(*relation);
    if (relation->segments != nullptr) {
        // What a segment owns must go before the array that holds the segments; clearing the
        // segments is needless because the array is deleted right after.
        for (const API_BeamSegmentRelation& segment : *relation->segments) {
            FreeHandles(segment);
            DeleteObjects(segment);
        }
        delete relation->segments;
    }
    std::memset(static_cast<void*>(relation), 0, sizeof(*relation));
}

// ---- Resource strings -------------------------------------------------------------------------------

bool QXAPI_Resource_GetLocStr(char* buffer, std::int16_t resourceId, std::int16_t index,
                              std::int64_t resourceModule) {
    // The file and line handed on are those of this wrapper, not of its caller.
    return YRGetIndString_ParamAdapter(__FILE__, __LINE__, buffer, resourceId, index, resourceModule,
                                       RST_Localised);
}

bool QXAPI_Resource_GetLocUStr(std::uint16_t* buffer, std::int16_t resourceId, std::int16_t index,
                               std::int64_t resourceModule) {
    return YRGetIndString_ParamAdapter(__FILE__, __LINE__, buffer, resourceId, index, resourceModule,
                                       RST_Localised);
}

bool QXAPI_Resource_GetFixStr(char* buffer, std::int16_t resourceId, std::int16_t index,
                              std::int64_t resourceModule) {
    return YRGetIndString_ParamAdapter(__FILE__, __LINE__, buffer, resourceId, index, resourceModule,
                                       RST_Fixed);
}
