/*
 * Exercises the library through its public interface, from strings, parsing and containers to
 * GUIDs, owning pointers, memory blocks and debug output. Many tests walk a table of cases and
 * print the input text, so that a failing row can be identified. The globals captured and initRuns
 * carry results out of plain callback functions, and the tests that read them reset them first.
 * The last tests load a separately built bundle and look up process symbols, so their outcome also
 * depends on how the program is built and linked.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KVRoot.hpp"

namespace {

// Turns each piece into a std::string inside the callback, so nothing refers to it after the
// callback returns and the result compares directly with a vector.
std::vector<std::string> Pieces(const char* text, const char* delimiter) {
    std::vector<std::string> out;
    KV::UniString(text).Split(delimiter,
                              [&](const KV::UniString& piece) { out.push_back(piece.ToCStr().Get()); });
    return out;
}

TEST(UniString, NonAsciiTextRoundTripsThroughUtf16) {
    struct Case {
        const char* utf8;
        std::u16string utf16;
    };
    // Some literals are split after a hex escape because the escape takes in every hex digit that
    // follows: in "\xA4der" the d and e would become part of it.
    const Case cases[] = {
        {"", u""},
        {"R\xC3\xA4"
         "der",
         u"R\u00E4der"},
        {"\xE5\xBB\xBA\xE7\xAD\x91", u"\u5EFA\u7B51"}, // CJK
        {"\xF0\x9F\x8F\x97", u"\U0001F3D7"},           // emoji outside the BMP: a surrogate pair
        {"a\xCC\x81", u"a\u0301"},                     // decomposed stays decomposed
    };
    for (const Case& c : cases) {
        KV::UniString s(c.utf8);
        EXPECT_EQ(s.ToU16String(), c.utf16) << c.utf8;
        EXPECT_EQ(std::string(s.ToCStr().Get()), c.utf8);
        // Starts from the UTF-16 side, so the way back is checked without relying on the UTF-8
        // constructor.
        EXPECT_EQ(KV::UniString(c.utf16.c_str()).ToCStr().ToStdString(), c.utf8);
        EXPECT_TRUE(s == c.utf8);
        // The length counts UTF-16 units: the emoji takes four bytes in UTF-8 but has length 2.
        EXPECT_EQ(s.GetLength(), c.utf16.size());
    }
}

TEST(UniString, MalformedTextBecomesReplacementCharacters) {
    // A lone continuation byte, a truncated sequence and an unpaired surrogate.
    EXPECT_EQ(KV::UniString("a\x80"
                            "b")
                  .ToU16String(),
              u"a\uFFFDb");
    // The two bytes are a valid start of a three-byte sequence, so together they give one
    // replacement character, not two.
    EXPECT_EQ(KV::UniString("\xE5\xBB").ToU16String(), u"\uFFFD");
    const char16_t lone[] = {u'x', 0xD800, u'y', 0};
    // The unpaired surrogate becomes U+FFFD, which is EF BF BD in UTF-8, and its neighbours
    // survive.
    EXPECT_EQ(KV::UniString(lone).ToCStr().ToStdString(), "x\xEF\xBF\xBDy");
    EXPECT_TRUE(KV::UniString(static_cast<const char*>(nullptr)).IsEmpty());
}

TEST(UniString, TrimRemovesUnicodeWhiteSpaceAtBothEnds) {
    const std::pair<const char*, const char*> cases[] = {
        {"  Pset_WallCommon \t\r\n", "Pset_WallCommon"},
        {"\xC2\xA0"
         "x y"
         "\xE3\x80\x80",
         "x y"}, // no-break space, ideographic space
        {" \t ", ""},
        {"", ""},
        {"inner  space", "inner  space"},
    };
    for (const auto& [in, out] : cases) {
        KV::UniString s(in);
        // For " \t " the right trim already removes everything, so the left trim has to cope with
        // an empty string.
        s.Trim();
        EXPECT_TRUE(s == out) << "'" << in << "' gave '" << s << "'";
    }
}

TEST(UniString, ReplaceFirstLastAll) {
    struct Case {
        const char* text;
        const char* oldPart;
        const char* newPart;
        const char* first;
        const char* last;
        const char* all;
    };
    // Each row gives the text, the part to find, its replacement, and the results of replacing the
    // first, the last and all matches. In the third row "xx" gives "xxx" when one x is doubled and
    // "xxxx" when both are.
    const Case cases[] = {
        {"('abc')", "(", "", "'abc')", "'abc')", "'abc')"},
        {"a;b;c;", ";", "", "ab;c;", "a;b;c", "abc"},
        {"xx", "x", "xx", "xxx", "xxx", "xxxx"}, // inserted text is not scanned again
        {"abc", "", "z", "abc", "abc", "abc"},   // an empty part is never found
        {"abc", "d", "z", "abc", "abc", "abc"},
        {"R\xC3\xA4"
         "der",
         "\xC3\xA4", "ae", "Raeder", "Raeder", "Raeder"},
    };
    for (const Case& c : cases) {
        // Three separate strings, because each replacement edits its object in place.
        KV::UniString f(c.text), l(c.text), a(c.text);
        f.ReplaceFirst(c.oldPart, c.newPart);
        l.ReplaceLast(c.oldPart, c.newPart);
        a.ReplaceAll(c.oldPart, c.newPart);
        EXPECT_TRUE(f == c.first) << c.text << " -> " << f;
        EXPECT_TRUE(l == c.last) << c.text << " -> " << l;
        EXPECT_TRUE(a == c.all) << c.text << " -> " << a;
    }
}

TEST(UniString, SearchAndCompare) {
    const KV::UniString s("SGPset_WallCommon");
    EXPECT_TRUE(s.BeginsWith("SGPset_"));
    EXPECT_FALSE(s.BeginsWith("Pset_"));
    EXPECT_TRUE(s.EndsWith("Common"));
    // The part is longer than the text here, which must give false rather than an out-of-range
    // access.
    EXPECT_FALSE(KV::UniString("on").EndsWith("Common"));
    EXPECT_TRUE(s.Contains("Wall"));
    EXPECT_FALSE(s.Contains("wall")); // case-sensitive
    EXPECT_TRUE(s.Contains(""));
    // "SGPset_" has seven units, so "Wall" starts at index 7.
    EXPECT_EQ(s.FindFirst("Wall"), 7);
    EXPECT_EQ(s.FindFirst("none"), -1);
    EXPECT_TRUE(s == KV::UniString("SGPset_WallCommon"));
    EXPECT_TRUE(s != "SGPset_WallCommon ");
    EXPECT_TRUE("SGPset_WallCommon" == s);
    KV::UniString joined = KV::UniString("a") + "b" + KV::UniString(u"\u00E4");
    joined.Append(":").Append(u'c');
    EXPECT_TRUE(joined == "ab\xC3\xA4:c");
    // The letter takes two bytes in UTF-8 but one UTF-16 unit, so it sits at index 2, right after
    // "ab".
    EXPECT_EQ(joined[2], u'\u00E4');
    // An index equal to the length is already out of range; there is no access to a terminator.
    EXPECT_THROW(joined[joined.GetLength()], KV::IndexOutOfRangeException);
}

TEST(UniString, SplitDeliversEveryPieceInOrder) {
    struct Case {
        const char* text;
        const char* delimiter;
        std::vector<std::string> pieces;
    };
    // Empty pieces are kept, so each delimiter adds one: "A,,B" gives three pieces and "," gives
    // two. The exceptions are an empty text, which gives none, and an empty delimiter, which gives
    // the whole text as one piece.
    const std::vector<Case> cases = {
        {"A,B,C", ",", {"A", "B", "C"}},
        {"A,,B", ",", {"A", "", "B"}},
        {"A,", ",", {"A", ""}},
        {",", ",", {"", ""}},
        {"", ",", {}},
        {"no delimiter", ",", {"no delimiter"}},
        {"Pset:Name:x", ":", {"Pset", "Name", "x"}},
        {"a--b", "--", {"a", "b"}},
        {"abc", "", {"abc"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Pieces(c.text, c.delimiter), c.pieces) << "'" << c.text << "' at '" << c.delimiter << "'";
    }
}

TEST(StrToValue, ModesAndLimits) {
    struct Case {
        const char* text;
        KV::ToValueMode mode;
        KV::TrimWSMode trim;
        bool ok;
        KV::Int32 value;
    };
    // Covers both modes with and without trimming, and both ends of the Int32 range together with
    // the first value beyond the upper one. The minimum is written as a difference because
    // 2147483648 does not fit an int literal.
    const Case cases[] = {
        {"42", KV::ToValueLeading, KV::TrimWhiteSpace, true, 42},
        {"  -17  ", KV::ToValueLeading, KV::TrimWhiteSpace, true, -17},
        {"12abc", KV::ToValueLeading, KV::TrimWhiteSpace, true, 12},
        {"12abc", KV::ToValueWhole, KV::TrimWhiteSpace, false, 0},
        {" 12", KV::ToValueWhole, KV::KeepWhiteSpace, false, 0},
        {" 12 ", KV::ToValueWhole, KV::TrimWhiteSpace, true, 12},
        {"'abc'", KV::ToValueLeading, KV::TrimWhiteSpace, false, 0},
        {"", KV::ToValueLeading, KV::TrimWhiteSpace, false, 0},
        {"-", KV::ToValueLeading, KV::TrimWhiteSpace, false, 0},
        {"2147483647", KV::ToValueLeading, KV::TrimWhiteSpace, true, 2147483647},
        {"-2147483648", KV::ToValueLeading, KV::TrimWhiteSpace, true, -2147483647 - 1},
        {"2147483648", KV::ToValueLeading, KV::TrimWhiteSpace, false, 0},
        {"99999999999999999999999", KV::ToValueLeading, KV::TrimWhiteSpace, false, 0},
        {"3.", KV::ToValueLeading, KV::TrimWhiteSpace, true, 3},
    };
    for (const Case& c : cases) {
        // No row expects 12345, so a result that was never written shows up. Rows that fail must
        // leave 0.
        KV::Int32 out = 12345;
        EXPECT_EQ(KV::strtovalue(c.text, out, c.mode, c.trim), c.ok) << c.text;
        EXPECT_EQ(out, c.value) << c.text;
        KV::Int32 out16 = 12345;
        // Runs the same row through the UTF-16 overload. The temporary string lives until the call
        // has returned.
        EXPECT_EQ(KV::strtovalue(KV::UniString(c.text).ToUStr(), out16, c.mode, c.trim), c.ok) << c.text;
        EXPECT_EQ(out16, c.value) << c.text;
    }
    KV::Int32 out = 1;
    EXPECT_FALSE(
        KV::strtovalue(static_cast<const char*>(nullptr), out, KV::ToValueLeading, KV::TrimWhiteSpace));
}

TEST(HashTable, FirstAddWinsAndIterationFollowsInsertion) {
    KV::HashTable<KV::UniString, int> t;
    const char* keys[] = {"zeta", "alpha", "mid", "alpha", "beta", "zeta"};
    int value = 0;
    std::vector<bool> added;
    for (const char* k : keys) {
        // The value goes up even when a key is refused, so the second "alpha" uses up 3 and "beta"
        // gets 4. A stored value therefore tells which attempt was kept.
        added.push_back(t.Add(k, value++));
    }
    EXPECT_EQ(added, (std::vector<bool>{true, true, true, false, true, false}));
    EXPECT_EQ(t.GetSize(), 4u);
    EXPECT_EQ(t.Get("alpha"), 1);
    EXPECT_EQ(t.Get("zeta"), 0);

    std::vector<std::string> order;
    for (const auto& [k, v] : t) {
        order.push_back(k.ToCStr().ToStdString() + "=" + std::to_string(v));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"zeta=0", "alpha=1", "mid=2", "beta=4"}));

    // The subscript overwrites an existing entry but does not insert one: further down, an absent
    // key raises KeyNotFoundException.
    t["mid"] = 20;
    EXPECT_EQ(*t.GetPtr("mid"), 20);
    EXPECT_EQ(t.GetPtr("absent"), nullptr);
    EXPECT_THROW(t.Get("absent"), KV::KeyNotFoundException);
    EXPECT_THROW(t["absent"] = 1, KV::KeyNotFoundException);
    EXPECT_FALSE(t.ContainsKey("absent"));

    // The copy must survive clearing the original and then serve as the source for filling it
    // again.
    KV::HashTable<KV::UniString, int> copy = t;
    t.Clear();
    EXPECT_EQ(t.GetSize(), 0u);
    EXPECT_TRUE(copy.ContainsKey("beta"));
    t = copy;
    EXPECT_EQ(t.begin()->key, KV::UniString("zeta"));
    // A key added after the assignment must go to the end, behind the entries that were copied in.
    EXPECT_TRUE(t.Add("new", 9));
    EXPECT_EQ((t.end() - 1)->value, 9);
}

// The fields add up to 16 bytes without padding, so a comparison of raw bytes covers real data
// only. The type declares no equality or hash of its own, which makes it a check of the table's
// handling of plain records.
struct RawGuid { // a plain 16-byte record as the host interface declares it
    std::uint32_t a;
    std::uint16_t b, c;
    std::uint8_t d[8];
};

TEST(HashTable, KeysOfGuidsPairsAndPlainRecords) {
    KV::HashTable<KV::Guid, KV::Guid> parents;
    const KV::Guid g1 = KV::Guid::Generate(), g2 = KV::Guid::Generate();
    EXPECT_TRUE(parents.Add(g1, g2));
    EXPECT_TRUE(parents.ContainsKey(KV::Guid(g1.ToUniString())));

    KV::HashTable<RawGuid, int> raw;
    RawGuid r{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_TRUE(raw.Add(r, 1));
    EXPECT_FALSE(raw.Add(r, 2));
    // Only the last byte changes, so a key comparison that stopped short of the full record would
    // refuse the next Add.
    r.d[7] = 0;
    EXPECT_TRUE(raw.Add(r, 3));

    KV::HashTable<KV::Pair<KV::UniString, KV::UniString>, int> pairs;
    EXPECT_TRUE(pairs.Add({"S", "P"}, 1));
    EXPECT_FALSE(pairs.Add({"S", "P"}, 2));
    // The same strings in the other order form a different key.
    EXPECT_TRUE(pairs.Add({"P", "S"}, 3));

    KV::HashSet<KV::UniString> set{"b", "a", "b"};
    EXPECT_EQ(set.GetSize(), 2u);
    EXPECT_FALSE(set.Add("a"));
    EXPECT_EQ(*set.begin(), KV::UniString("b"));
}

TEST(Array, PushDeleteFind) {
    KV::Array<KV::UniString> a;
    for (const char* s : {"a", "b", "c", "d"}) {
        a.Push(s);
    }
    // Removing index 1 closes the gap: a, c, d remain, so "c" moves to 1 and "d" to 2.
    a.Delete(1);
    EXPECT_EQ(a.GetSize(), 3u);
    EXPECT_EQ(a[1], KV::UniString("c"));
    EXPECT_EQ(a.FindFirst("d"), 2);
    EXPECT_EQ(a.FindFirst("b"), -1);
    EXPECT_TRUE(a.Contains("a"));
    // Three elements remain, so 3 is the first index out of range.
    EXPECT_THROW(a.Delete(3), KV::IndexOutOfRangeException);
    EXPECT_THROW(a[3], KV::IndexOutOfRangeException);
    a.Clear();
    EXPECT_THROW(a.GetLast(), KV::IndexOutOfRangeException);
    EXPECT_THROW(a.DeleteLast(), KV::IndexOutOfRangeException);
}

TEST(Guid, TextRoundTripsAndMatchesRecordFields) {
    const RawGuid rec{0x6F9619FF, 0x8B86, 0xD011, {0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF}};
    const KV::Guid g = KV::Guid::FromBytes(rec);
    // The text shows the first three fields as numbers, high digits first, whatever their byte
    // order in memory, and then the eight bytes of d in sequence.
    EXPECT_TRUE(g.ToUniString() == "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    // The text is 36 characters long plus a terminator, so 64 leaves room to spare.
    char buffer[64];
    EXPECT_STREQ(g.ConvertToString(buffer), "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    const RawGuid back = KV::Guid(g.ToUniString()).ToBytes<RawGuid>();
    EXPECT_EQ(std::memcmp(&back, &rec, 16), 0);

    // Generated values differ from run to run, so several are sent through both text constructors.
    for (int i = 0; i < 20; ++i) {
        const KV::Guid r = KV::Guid::Generate();
        EXPECT_TRUE(r.IsValid());
        EXPECT_EQ(KV::Guid(r.ToUniString()), r);
        EXPECT_EQ(KV::Guid(r.ToUniString().ToCStr().Get()), r);
    }

    struct TextCase {
        const char* text;
        bool valid;
    };
    // Lower case and surrounding braces are accepted. The rejected rows have a digit too few, a
    // digit too many, a space in place of a dash, a G among the digits, or no text at all.
    const TextCase texts[] = {
        {"6f9619ff-8b86-d011-b42d-00c04fc964ff", true},
        {"{6F9619FF-8B86-D011-B42D-00C04FC964FF}", true},
        {"6F9619FF-8B86-D011-B42D-00C04FC964F", false},
        {"6F9619FF-8B86-D011-B42D-00C04FC964FFF", false},
        {"6F9619FF 8B86-D011-B42D-00C04FC964FF", false},
        {"6F9619FG-8B86-D011-B42D-00C04FC964FF", false},
        {"", false},
        {"00000000-0000-0000-0000-000000000000", false}, // reads as the null GUID
    };
    for (const TextCase& t : texts) {
        const KV::Guid parsed(t.text);
        EXPECT_EQ(parsed.IsValid(), t.valid) << t.text;
        // The valid rows are spellings of the same GUID, so they must all equal g.
        if (t.valid) {
            EXPECT_EQ(parsed, g) << t.text;
        }
    }
    EXPECT_TRUE(KV::NULLGuid.IsNull());
    EXPECT_TRUE(KV::NULLGuid.ToUniString() == "00000000-0000-0000-0000-000000000000");
}

// Counts destructions in an int owned by the test, which must outlive the object. The destructor
// is virtual because Derived objects are deleted through a pointer to Tracked.
struct Tracked {
    explicit Tracked(int& deaths) : deaths(deaths) {}
    virtual ~Tracked() { ++deaths; }
    int& deaths;
};
struct Derived : Tracked {
    using Tracked::Tracked;
};

TEST(Ref, LastReleaseDeletesAndEmptyUseRaises) {
    int deaths = 0;
    {
        KV::Ref<Tracked, KV::Counter> a = new Derived(deaths);
        {
            KV::Ref<Tracked, KV::Counter> b = a;
            EXPECT_EQ(a.GetRefCount(), 2);
        }
        EXPECT_EQ(deaths, 0);
        EXPECT_EQ(a.GetRefCount(), 1);
    }
    EXPECT_EQ(deaths, 1);

    KV::Ref<Tracked, KV::Counter> empty;
    EXPECT_TRUE(empty.IsNull());
    // A try block instead of EXPECT_THROW, because the message is checked as well as the type.
    try {
        (void)empty->deaths;
        FAIL() << "no exception";
    } catch (const KV::NullReferenceException& e) {
        EXPECT_STREQ(e.what(), "Null reference.");
    }
    // Catching by the base type shows that a handler for KV::Exception also covers an empty
    // reference.
    EXPECT_THROW(*empty, KV::Exception);
}

TEST(Owner, DeletesWhatItStillHolds) {
    int deaths = 0;
    {
        KV::Owner<Tracked> o(new Derived(deaths));
        KV::Owner<Tracked> moved = std::move(o);
        EXPECT_TRUE(o.IsNull());
        EXPECT_THROW(*o, KV::NullReferenceException);
        // Release hands the object over, so the explicit delete is the only one for it. The final
        // count of 2 is this object plus kept, which its own Owner deletes.
        Tracked* taken = moved.Release();
        delete taken;
        EXPECT_EQ(deaths, 1);
        KV::Owner<Tracked> kept(new Tracked(deaths));
    }
    EXPECT_EQ(deaths, 2);
    // An Owner takes no more room than a raw pointer.
    static_assert(sizeof(KV::Owner<Tracked>) == sizeof(void*));
}

TEST(Memory, HandlesAndPointerBlocks) {
    GSHandle h = BMAllocateHandle(5, 0, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(BMGetHandleSize(h), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ((*h)[i], 0);
    }
    std::memcpy(*h, "abcde", 5);

    GSHandle copy = nullptr;
    EXPECT_EQ(BMHandleToHandle(h, &copy), NoError);
    // An assertion that ends the test, since the lines below dereference the handle.
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(*copy, *h);
    EXPECT_EQ(std::memcmp(*copy, "abcde", 5), 0);
    BMKillHandle(&h);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(std::memcmp(*copy, "abcde", 5), 0); // the duplicate is independent

    // Growing from 5 to 8 keeps the text and adds three zero bytes.
    ASSERT_NE(BMReallocHandle(copy, 8, 0, 0), nullptr);
    EXPECT_EQ(BMGetHandleSize(copy), 8);
    EXPECT_EQ(std::memcmp(*copy, "abcde\0\0\0", 8), 0);
    BMKillHandle(&copy);
    BMKillHandle(&copy); // already null: nothing happens

    // A made-up non-null value that is never dereferenced; it shows that copying a null handle
    // overwrites the output with null.
    GSHandle none = reinterpret_cast<GSHandle>(1);
    EXPECT_EQ(BMHandleToHandle(nullptr, &none), NoError);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(BMHandleToHandle(h, nullptr), ErrParam);
    EXPECT_EQ(BMGetHandleSize(nullptr), 0);
    EXPECT_EQ(BMAllocateHandle(-1, 0, 0), nullptr);
    // INT64_MAX leaves no room for the header, so the request is refused before anything is
    // allocated.
    EXPECT_EQ(BMAllocatePtr(INT64_MAX, 0, 0), nullptr);

    GSPtr p = BMAllocatePtr(632 * 2 + 5, 0, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(BMGetPtrSize(p), 632 * 2 + 5);
    BNFillMemory(p, BMGetPtrSize(p), 0xAB);
    // The block has 1269 bytes, so 1268 is the last index. The cast is needed because plain char
    // may be signed, and the byte would then compare as a negative number.
    EXPECT_EQ(static_cast<unsigned char>(p[632 * 2 + 4]), 0xAB);
    BMKillPtr(&p);
    EXPECT_EQ(p, nullptr);
    BMKillPtr(&p);
    EXPECT_EQ(BMGetPtrSize(nullptr), 0);

    GSPtr zero = BMAllocatePtr(0, 0, 0);
    // An empty block still has an address, which sets it apart from a failed allocation.
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(BMGetPtrSize(zero), 0);
    BMKillPtr(&zero);
}

std::string captured;
void Capture(const char* text) {
    // Appends, so output from several calls joins into one text.
    captured += text;
}

TEST(Debug, PrintfGoesToTheInstalledSink) {
    captured.clear();
    // The earlier sink is put back after the two calls, so later output does not land in captured.
    KVRoot_DebugSink previous = KVRoot_SetDebugSink(&Capture);
    DBPrintf("Abnormal add-on termination (\"%s\")", "/a/b");
    DBPrintf("%s", std::string(2000, 'x').c_str()); // longer than any fixed buffer
    KVRoot_SetDebugSink(previous);
    EXPECT_EQ(captured, "Abnormal add-on termination (\"/a/b\")" + std::string(2000, 'x'));
}

int initRuns = 0;
int DeferredInit() {
    // Offers itself for deferral and returns at once if it was recorded. When the library calls it
    // later, the same request gives false on that thread, so execution reaches the counter.
    if (KVRoot_DelayInitImage(&DeferredInit)) {
        return 0;
    }
    ++initRuns;
    return 0;
}

TEST(ImageInit, DeferredFunctionsRunOnceWhenTheHostSaysSo) {
    initRuns = 0;
    KVRoot_SetDeferImageInit(true);
    DeferredInit();
    DeferredInit(); // recorded once
    EXPECT_EQ(initRuns, 0);
    EXPECT_EQ(KVRoot_RunDeferredImageInits(), 1);
    EXPECT_EQ(initRuns, 1);
    // The first run took the recorded functions off the list, so a second one finds nothing to
    // call.
    EXPECT_EQ(KVRoot_RunDeferredImageInits(), 0);

    DeferredInit();
    const auto at = reinterpret_cast<const char*>(&DeferredInit);
    // The range is half-open, so one byte starting at the function's own address is enough to
    // match it.
    EXPECT_EQ(KVRoot_ForgetDeferredImageInits(at, at + 1), 1);
    EXPECT_EQ(KVRoot_RunDeferredImageInits(), 0);

    KVRoot_SetDeferImageInit(false);
    // With deferral off the function does its work immediately. The count goes from 1 to 2, which
    // also shows that the forgotten call never ran.
    DeferredInit();
    EXPECT_EQ(initRuns, 2);
}

// A module built like a bundle (hidden visibility) shares the exception types, the allocator and the
// memory blocks with the program that loads it.
TEST(Bundle, ExceptionsObjectsAndBlocksCrossTheImageBoundary) {
    // RTLD_NOW resolves the bundle's function references at load, so a missing one fails here, and
    // RTLD_LOCAL keeps its symbols from being used to resolve other images.
    void* image = dlopen(KV_THROWER_BUNDLE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(image, nullptr) << dlerror();
    // dlsym yields untyped addresses, so these casts must match the signatures in the bundle
    // exactly.
    auto useEmpty = reinterpret_cast<void (*)()>(dlsym(image, "BundleUseEmptyReference"));
    auto newArray = reinterpret_cast<void* (*)()>(dlsym(image, "BundleNewArray"));
    auto newHandle = reinterpret_cast<GSHandle (*)()>(dlsym(image, "BundleNewHandle"));
    ASSERT_TRUE(useEmpty && newArray && newHandle);

    bool caught = false;
    try {
        useEmpty();
    } catch (const KV::Exception& e) { // caught by the base type of the library
        // The cast to the derived type succeeds only if bundle and program agree on the identity
        // of the exception types.
        caught = dynamic_cast<const KV::NullReferenceException*>(&e) != nullptr;
        EXPECT_STREQ(e.what(), "Null reference.");
    }
    EXPECT_TRUE(caught);

    auto* array = static_cast<KV::Array<KV::UniString>*>(newArray());
    array->Push("b"); // grows memory that the bundle allocated
    EXPECT_EQ(array->GetSize(), 2u);
    // The bundle created this object and the test deletes it, so both sides must use the same
    // allocator.
    delete array;

    GSHandle h = newHandle();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(BMGetHandleSize(h), 3);
    EXPECT_EQ((*h)[0], 'o');
    // Released while the bundle is still loaded, with the library's function rather than one from
    // the bundle.
    BMKillHandle(&h);
    dlclose(image);
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with this macro and Clang through __has_feature. That test
// has a nested #if of its own, because a preprocessor without __has_feature could not parse it as
// part of a larger condition.
#define KV_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_TEST_ASAN 1
#endif
#endif

// The allocation operators that the process resolves are this library's (the host and every bundle
// then share them), unless a memory checker has put its own in front.
TEST(Allocation, TheProcessUsesTheLibrarysOperators) {
    // _Znwm is the mangled name of operator new(unsigned long). RTLD_DEFAULT searches in the usual
    // order of the process, so it finds the definition that other images would get.
    void* resolved = dlsym(RTLD_DEFAULT, "_Znwm");
    ASSERT_NE(resolved, nullptr);
    Dl_info info{};
    // dladdr names the image that contains the address, which reveals whose operator won.
    ASSERT_NE(dladdr(resolved, &info), 0);
    const std::string image = info.dli_fname;
#ifdef KV_TEST_ASAN
    EXPECT_EQ(image.find("libKVRoot"), std::string::npos) << image;
#else
    EXPECT_NE(image.find("libKVRoot"), std::string::npos) << image;
#endif
    auto* block = new std::uint64_t[3]{1, 2, 3};
    EXPECT_EQ(block[2], 3u);
    delete[] block;
    // Memory from the aligned form must go back through the aligned delete, so the operator is
    // called explicitly with the same alignment.
    auto* aligned = new (std::align_val_t(64)) char[10];
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 64, 0u);
    ::operator delete[](aligned, std::align_val_t(64));
}

#ifdef KV_TEST_ASAN
// new[] released with delete stays a reported fault.
TEST(AllocationDeathTest, MismatchedReleaseIsStillReported) {
    auto mismatch = [] {
        static int* volatile hidden = nullptr; // keeps the compiler from seeing the pairing
        hidden = new int[4];
        delete hidden; // the fault under test
    };
    // The statement runs in a child process, so the abort does not end the test program, and the
    // pattern is matched against what the child wrote to stderr.
    EXPECT_DEATH(mismatch(), "alloc-dealloc-mismatch");
}
#endif

} // namespace
