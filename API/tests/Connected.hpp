// What the bridge tests share: the test bundles, the handles a test host hands over, and a bundle that
// has been connected to a table and initialised.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "HostTable.hpp"

namespace HostTable {

inline constexpr std::int64_t kMissing = static_cast<std::int32_t>(0x81060387u);
inline constexpr GSErrCode kGeneral = static_cast<GSErrCode>(0x81060001u);

inline std::string BundleFile(int version) {
    return version == 27 ? QX_TEST_BUNDLE27 : QX_TEST_BUNDLE29;
}
inline std::size_t TableSize(int version) {
    return version == 27 ? 648 : 644;
}
inline std::int64_t Code(const char (&text)[5]) {
    return static_cast<std::int64_t>(QXAPISelectorCode(text));
}

inline void* const kClient = reinterpret_cast<void*>(0xC11E47);
inline Linkbase::AddOn* const kAddOn = reinterpret_cast<Linkbase::AddOn*>(0xADD0);

// A fresh bundle connected to a table, with CheckEnvironment, RegisterInterface and Initialize run.
struct Connected {
    Connected(int version, const Table& table) : bundle(BundleFile(version)) {
        Reset();
        record = bundle.Connect(table);
        API_EnvirParams envir;
        EXPECT_EQ(record.checkEnvironmentProc(&envir), 1);
        EXPECT_EQ(record.registerInterfaceProc(kAddOn), 0);
        EXPECT_EQ(record.initializeProc(kClient), 0);
        Calls().clear();
    }
    Connected(const Connected&) = delete;
    Connected& operator=(const Connected&) = delete;
    // The add-on is let go as a host does, so that its unload is a normal one.
    ~Connected() { record.freeDataProc(); }
    const QXTestAddOn& api() const { return *bundle.api; }

    Bundle bundle;
    ExportedFuncAddrsRecord record{};
};

} // namespace HostTable
