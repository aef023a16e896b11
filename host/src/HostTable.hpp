// The operations that the host serves, each named by the id of its row in the bridge's table of
// forwarding functions (QXAPISlots kOperations): BuildHostTable (HostApp.hpp) places them by the slots
// and codes of an interface version, and every other slot stays empty.
#pragma once

#include "QXAPI.hpp"

#include <cstdint>
#include <span>

namespace pelmora {

// A selector operation: the client handle and the parameters of its entry (3, 4 or 5).
using SelectorOperation = GSErrCode (*)(void* client, const std::int64_t* params);

struct ServedOperation {
    const char* id;             // row of the bridge's table, e.g. "Element_GetElemList"
    void* direct;               // a direct operation: the host function of the slot's type
    SelectorOperation selector; // a selector operation: served for its entry and code
};

std::span<const ServedOperation> ServedOperations();

} // namespace pelmora
