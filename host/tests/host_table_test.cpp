// The host's list of served operations against the bridge's table: every row it names exists with the
// shape it is served in, and the table a bundle receives holds exactly those operations, in the slots
// and under the codes of the bundle's version.
#include "HostApp.hpp"
#include "HostTable.hpp"

#include "QXAPISlots.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace {

using QXAPISlots::Operation;
using QXAPISlots::Shape;

using QXAPISlots::Operations;

TEST(ServedOperations, EachNamesARowOfTheBridgesTableInTheShapeItIsServedIn) {
    std::set<std::string> ids;
    for (const pelmora::ServedOperation& served : pelmora::ServedOperations()) {
        EXPECT_TRUE(ids.insert(served.id).second) << served.id << " is listed twice";
        EXPECT_NE(served.direct == nullptr, served.selector == nullptr)
            << served.id << " needs exactly one host function";
        bool found = false;
        for (int version : {27, 29}) {
            const Operation* op = QXAPISlots::FindOperation(version, served.id);
            if (op == nullptr) {
                continue;
            }
            found = true;
            EXPECT_EQ(op->shape == Shape::Selector, served.selector != nullptr)
                << served.id << " in version " << version;
            EXPECT_FALSE(op->shape == Shape::Selector && op->code == 0)
                << served.id << " picks its code itself and cannot be served by one";
        }
        EXPECT_TRUE(found) << served.id << " is no row of the bridge's table";
    }
}

// No two served operations share a slot or an entry's code in one version.
TEST(ServedOperations, NoTwoShareASlotOrACode) {
    for (int version : {27, 29}) {
        std::map<std::pair<int, std::uint32_t>, std::string> used;
        for (const pelmora::ServedOperation& served : pelmora::ServedOperations()) {
            const Operation* op = QXAPISlots::FindOperation(version, served.id);
            if (op != nullptr) {
                const auto [at, added] = used.emplace(std::make_pair(op->slot, op->code), served.id);
                EXPECT_TRUE(added) << served.id << " and " << at->second << " in version " << version;
            }
        }
    }
}

TEST(HostTable, HoldsExactlyTheServedOperationsInTheSlotsOfTheVersion) {
    for (int version : {27, 29}) {
        std::map<int, const void*> expected; // slot -> host function, or null for an entry
        for (const pelmora::ServedOperation& served : pelmora::ServedOperations()) {
            const Operation* op = QXAPISlots::FindOperation(version, served.id);
            if (op != nullptr) {
                expected[op->slot] = served.direct;
            }
        }
        std::vector<void*> table;
        ASSERT_TRUE(pelmora::BuildHostTable(version, table));
        const std::size_t size = version == 27 ? 648 : 644;
        ASSERT_EQ(table.size(), size + 64);
        for (std::size_t slot = 0; slot < table.size(); ++slot) {
            const auto found = expected.find(static_cast<int>(slot));
            if (found == expected.end()) {
                EXPECT_EQ(table[slot], nullptr) << "slot " << slot << " of version " << version;
            } else if (found->second != nullptr) {
                EXPECT_EQ(table[slot], found->second) << "slot " << slot << " of version " << version;
            } else {
                EXPECT_NE(table[slot], nullptr) << "entry " << slot << " of version " << version;
            }
        }
    }
    std::vector<void*> table{nullptr};
    EXPECT_FALSE(pelmora::BuildHostTable(28, table));
    EXPECT_TRUE(table.empty());
}

using Entry3 = GSErrCode (*)(void*, std::uint32_t, std::int64_t, std::int64_t, std::int64_t);

// An entry answers the missing-function code for a code it does not serve, also one that another entry
// serves, and hands a served code to its operation.
TEST(HostTable, AnEntryServesOnlyItsOwnCodes) {
    for (int version : {27, 29}) {
        std::vector<void*> table;
        ASSERT_TRUE(pelmora::BuildHostTable(version, table));
        const int projectCommand =
            version == 27 ? QXAPISlots::v27::Entry::ProjectCommand : QXAPISlots::v29::Entry::ProjectCommand;
        const int environment =
            version == 27 ? QXAPISlots::v27::Entry::Environment : QXAPISlots::v29::Entry::Environment;
        auto entry = reinterpret_cast<Entry3>(table.at(static_cast<std::size_t>(environment)));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry(nullptr, QXAPISelectorCode("PROJ"), 0, 0, 0), APIErrMissingFunction);
        EXPECT_EQ(entry(nullptr, QXAPISelectorCode("DOOM"), 0, 0, 0), APIErrMissingFunction)
            << "served by the project command entry only";
        EXPECT_NE(table.at(static_cast<std::size_t>(projectCommand)), nullptr);
    }
}

} // namespace
