// Probes of the generated forwarding functions: each probe (API/generated/probes27.cpp, probes29.cpp,
// linked into the test bundles) calls one function with the arguments that QXProbeArg makes and notes
// what the host must receive, as a direct host function and as a selector entry, and what it answered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "QXAPI.hpp"

struct QXProbeCall {
    static constexpr int kMaxArgs = 24;
    // Arguments passed by address point into this memory, 64 bytes apart; nothing may write there.
    unsigned char* arena = nullptr;
    int argCount = 0;
    // What a direct host function receives for each argument, as HostTable::Capture records it.
    std::int64_t direct[kMaxArgs] = {};
    // What a selector entry receives for each argument: signed integers and API_RenovationStatusType
    // widened with their sign, unsigned integers and the other enumerations with zeros, bool as 0 or 1,
    // pointers and references as the address.
    std::int64_t selector[kMaxArgs] = {};
    int answerSize = -1; // -1: no call yet; 0: the function answers nothing
    unsigned char answer[16] = {};

    template <class R> void Answer(const R& value) {
        static_assert(sizeof(R) <= sizeof(answer) && std::is_trivially_copyable_v<R>);
        std::memset(answer, 0, sizeof(answer));
        std::memcpy(answer, &value, sizeof(R));
        answerSize = static_cast<int>(sizeof(R));
    }
    void NoAnswer() { answerSize = 0; }
};

using QXProbeFunction = void(QXProbeCall& call);
struct QXProbe {
    const char* id; // the row of the table
    QXProbeFunction* call;
};

inline constexpr std::size_t kQXProbeArgSpacing = 64;
inline constexpr std::size_t kQXProbeArenaSize = kQXProbeArgSpacing * (QXProbeCall::kMaxArgs + 1);

template <class T> inline constexpr bool kQXAlwaysFalse = false;

// The argument at index of a probe. Every scalar has its top bit set, so that a widening shows, and its
// low byte tells the arguments apart; a pointer or reference points into the arena.
template <class T> T QXProbeArg(QXProbeCall& call, int index) {
    if (index + 1 > call.argCount) {
        call.argCount = index + 1;
    }
    unsigned char* at = call.arena + kQXProbeArgSpacing * static_cast<std::size_t>(index + 1);
    const auto address = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(at));
    if constexpr (std::is_reference_v<T>) {
        call.direct[index] = call.selector[index] = address;
        return *reinterpret_cast<std::remove_reference_t<T>*>(at);
    } else if constexpr (std::is_pointer_v<T>) {
        call.direct[index] = call.selector[index] = address;
        if constexpr (std::is_function_v<std::remove_pointer_t<T>>) {
            return reinterpret_cast<T>(reinterpret_cast<std::uintptr_t>(at));
        } else {
            return reinterpret_cast<T>(at);
        }
    } else if constexpr (std::is_same_v<T, bool>) {
        call.direct[index] = call.selector[index] = 1;
        return true;
    } else if constexpr (std::is_floating_point_v<T>) {
        const T value = static_cast<T>(1.0 / 3.0 + index);
        std::int64_t bits = 0;
        std::memcpy(&bits, &value, sizeof(value));
        call.direct[index] = call.selector[index] = bits;
        return value;
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        using U = typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>,
                                              std::type_identity<T>>::type;
        using Bits = std::make_unsigned_t<U>;
        const Bits bits = static_cast<Bits>(static_cast<Bits>(Bits{1} << (8 * sizeof(U) - 1)) |
                                            static_cast<Bits>(0x5A + index));
        const U value = static_cast<U>(bits);
        call.direct[index] = static_cast<std::int64_t>(value);
        constexpr bool withSign =
            std::is_signed_v<U> && (std::is_integral_v<T> || std::is_same_v<T, API_RenovationStatusType>);
        call.selector[index] = withSign ? static_cast<std::int64_t>(static_cast<std::make_signed_t<U>>(bits))
                                        : static_cast<std::int64_t>(static_cast<std::uint64_t>(bits));
        return static_cast<T>(value);
    } else {
        static_assert(kQXAlwaysFalse<T>, "a generated function takes scalars, pointers and references");
    }
}
