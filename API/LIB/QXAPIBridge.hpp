// The bridge's own state and call helpers, shared by its source files (not part of the add-on's
// interface).
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "QXAPI.hpp"
#include "QXAPISlots.hpp"

#if !defined(QXAPI_VERSION) || (QXAPI_VERSION != 27 && QXAPI_VERSION != 29)
#error "QXAPI_VERSION must be 27 or 29"
#endif

namespace QXAPIBridge {

#if QXAPI_VERSION == 27
namespace Slots = QXAPISlots::v27;
#else
namespace Slots = QXAPISlots::v29;
#endif

inline constexpr int kTableSize = Slots::kTableSize;

using FuncPtr = void (*)();

// The bundle's copy of the host's table of operations; zero until SetImportedFuncAddrs.
extern FuncPtr gImpList[kTableSize];
extern bool gImpList_Inited;
// The host's client handle of this add-on (set by Initialize, cleared by FreeData and teardown).
extern void* gOwnClientPtr;
// The host's registration object while RegisterInterface runs.
extern Linkbase::AddOn* gCurrentAddOn;

// The host functions behind the six selector entries: client handle, code, N 64-bit parameters.
using SelectorEntry3 = GSErrCode (*)(void*, std::uint32_t, std::int64_t, std::int64_t, std::int64_t);
using SelectorEntry4 = GSErrCode (*)(void*, std::uint32_t, std::int64_t, std::int64_t, std::int64_t,
                                     std::int64_t);
using SelectorEntry5 = GSErrCode (*)(void*, std::uint32_t, std::int64_t, std::int64_t, std::int64_t,
                                     std::int64_t, std::int64_t);

// Enumerations that a selector call widens with their sign (every other one is zero-extended).
template <class E> inline constexpr bool kSignExtendedEnum = std::is_same_v<E, API_RenovationStatusType>;

// One argument of a selector call as its 64-bit parameter: pointers (and references, passed by the
// caller as addresses) as the address, signed integers and the sign-extended enumerations with their
// sign, unsigned integers and the other enumerations zero-extended, bool as 0 or 1.
template <class T> inline std::int64_t SelectorArg(T value) {
    if constexpr (std::is_same_v<T, bool>) {
        return value ? 1 : 0;
    } else if constexpr (std::is_pointer_v<T>) {
        return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(value));
    } else if constexpr (std::is_enum_v<T>) {
        using U = std::underlying_type_t<T>;
        if constexpr (kSignExtendedEnum<T>) {
            return static_cast<std::int64_t>(static_cast<std::make_signed_t<U>>(value));
        } else {
            return static_cast<std::int64_t>(
                static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<U>>(value)));
        }
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        return static_cast<std::int64_t>(value);
    } else if constexpr (std::is_integral_v<T>) {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(value));
    } else {
        static_assert(std::is_pointer_v<T>,
                      "a selector argument is a pointer, reference, integer, enum or bool");
        return 0;
    }
}

// The hand-over of an owned object. An empty slot leaves the argument untouched (its holder deletes the
// object as any holder does). Otherwise the object moves into a holder of the bridge whose address goes
// to the host after the client handle, followed by the further arguments; what the host does not take
// out of the holder is deleted when the call returns or ends by an exception.
template <class T, class... A> GSErrCode HandOver(FuncPtr slot, KV::Owner<T>& argument, A&&... more) {
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    KV::Owner<T> held(std::move(argument));
    return reinterpret_cast<GSErrCode (*)(void*, KV::Owner<T>*, A...)>(slot)(gOwnClientPtr, &held,
                                                                             std::forward<A>(more)...);
}

} // namespace QXAPIBridge
