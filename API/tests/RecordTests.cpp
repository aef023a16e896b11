// Records of the interface that own or compare something: translator identifiers own their host
// memory handle; GUIDs are keys of the host's hash tables.

#include <gtest/gtest.h>

#include <cstring>

#include "QXAPI.hpp"

namespace {

// Checks that copying a translator record gives the copy a handle of its own, that moving one
// hands the handle over, and that GUIDs with equal bytes act as one hash table key. The helper
// allocates the text length plus one, so the closing zero is copied too and EXPECT_STREQ can read
// the handle's memory as a C string. The handle it returns goes straight into a record, which then
// owns it.
GSHandle HandleWith(const char* text) {
    const GSSize size = static_cast<GSSize>(std::strlen(text) + 1);
    GSHandle handle = BMAllocateHandle(size, 0, 0);
    std::memcpy(*handle, text, static_cast<std::size_t>(size));
    return handle;
}

TEST(Records, TranslatorCopiesHoldTheirOwnHandle) {
    API_IFCTranslatorIdentifier original;
    original.translatorHandle = HandleWith("IFC+SG translator");
    original.translatorName = "IFC+SG";

    API_IFCTranslatorIdentifier copy(original);
    ASSERT_NE(copy.translatorHandle, nullptr);
    EXPECT_NE(copy.translatorHandle, original.translatorHandle);
    EXPECT_STREQ(*copy.translatorHandle, "IFC+SG translator");
    EXPECT_EQ(copy.translatorName, "IFC+SG");

    API_IFCTranslatorIdentifier assigned;
    assigned.translatorHandle = HandleWith("replaced"); // freed by the assignment
    assigned = copy;
    EXPECT_NE(assigned.translatorHandle, copy.translatorHandle);
    EXPECT_STREQ(*assigned.translatorHandle, "IFC+SG translator");

    // The source must hold null after the move, or two records would free the same handle.
    API_IFCTranslatorIdentifier moved(std::move(assigned));
    EXPECT_EQ(assigned.translatorHandle, nullptr);
    EXPECT_STREQ(*moved.translatorHandle, "IFC+SG translator");

    // A list of translators copies every handle; each element frees its own.
    KV::Array<API_IFCTranslatorIdentifier> list;
    list.Push(original);
    list.Push(std::move(moved));
    KV::Array<API_IFCTranslatorIdentifier> listCopy = list;
    EXPECT_NE(listCopy[0].translatorHandle, list[0].translatorHandle);
    API_IFCTranslatorIdentifier empty;
    API_IFCTranslatorIdentifier emptyCopy(empty);
    EXPECT_EQ(emptyCopy.translatorHandle, nullptr);
}

TEST(Records, GuidsAreHashTableKeysByValue) {
    const API_Guid a{1, 2, 3, 4, 5, {6, 7, 8, 9, 10, 11}};
    // The same bytes at another address, so the lookups below succeed only when keys are compared
    // by value.
    API_Guid sameAsA{};
    std::memcpy(&sameAsA, &a, sizeof(a));
    // Differs from a only in the last byte, 12 against 11, and must still be a separate key.
    const API_Guid b{1, 2, 3, 4, 5, {6, 7, 8, 9, 10, 12}};

    API_IFCRelationshipData data;
    EXPECT_TRUE(data.parentTable.Add(a, b));
    EXPECT_FALSE(data.parentTable.Add(sameAsA, APINULLGuid)) << "the first value for a key stays";
    EXPECT_TRUE(data.parentTable.Add(b, APINULLGuid));
    ASSERT_NE(data.parentTable.GetPtr(sameAsA), nullptr);
    EXPECT_EQ(*data.parentTable.GetPtr(sameAsA), b);
    // The null GUID was stored only as a value, under b, so a lookup by it as a key finds nothing.
    EXPECT_EQ(data.parentTable.GetPtr(APINULLGuid), nullptr);
    EXPECT_EQ(APIGuid2GSGuid(GSGuid2APIGuid(KV::Guid(APIGuid2GSGuid(a).ToUniString()))), APIGuid2GSGuid(a));
}

} // namespace
