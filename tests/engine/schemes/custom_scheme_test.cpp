/*
 * Checks what CustomScheme writes into a sector: a constant, the random stream or a repeating
 * text, with an optional signature at the end and a sector number stamp at the start. Expected
 * bytes are worked out independently, from a ByteRandom seeded with the same clock value or from
 * the text offset, and compared with what FillGuarded returns. The order of layers matters: mode
 * bytes first, then the signature, then the stamp, each over the one before. Further tests cover
 * when the text pattern is rebuilt and how text and signature are copied in and out.
 */
#include "engine/custom_scheme.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "scheme_test_util.h"

using scheme_test::Bytes;
using scheme_test::Draw;
using scheme_test::FillGuarded;
using scheme_test::FirstNot;
using scheme_test::Hex;
using scheme_test::k2Pow31;
using scheme_test::k2Pow32;

namespace {

using zeltest::PrintTo;  // table rows print as their names

// A fixed clock value makes the random mode repeatable: a ByteRandom given the same value through
// SeedFromTime yields the same stream.
constexpr std::uint32_t kClock = 0x00ABCDEF;

// Passes the size explicitly, so a text may contain zero bytes and needs no terminator.
void SetText(CustomScheme& scheme, const std::string& text) {
    scheme.SetText(reinterpret_cast<const unsigned char*>(text.data()),
                   static_cast<std::uint32_t>(text.size()));
}

void SetSignature(CustomScheme& scheme, const std::string& text) {
    scheme.SetSignature(reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<std::uint32_t>(text.size()));
}

TEST(CustomScheme, DefaultsWriteZerosOnce) {
    CustomScheme scheme(kClock);
    EXPECT_EQ(scheme.GetMode(), CustomScheme::FillZeros);
    EXPECT_EQ(scheme.GetPassCount(), 1u);
    EXPECT_EQ(scheme.GetSignatureAtEnd(), 0);
    EXPECT_EQ(scheme.GetSectorNumberAtStart(), 0);
    std::uint32_t length = 0;
    // With no buffer the call only reports the stored length, which is 0 for a new scheme.
    EXPECT_EQ(scheme.GetText(nullptr, &length), 0);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(FirstNot(FillGuarded(scheme, 0, 0, 512), 0x00), -1);
}

TEST(CustomScheme, ConstantModes) {
    // A mode without a case of its own, and the text mode without a text, both have to fall back
    // to zeros.
    struct {
        int mode;
        unsigned char value;
    } const modes[] = {{CustomScheme::FillOnes, 0xFF},
                       {CustomScheme::FillZeros, 0x00},
                       {CustomScheme::FillText, 0x00},  // with no text
                       {7, 0x00}};                      // no such mode
    for (const auto& m : modes) {
        CustomScheme scheme(kClock);
        scheme.SetMode(m.mode);
        // Pass number, sector number and length must make no difference to a constant fill, hence
        // the high pass, a sector beyond 32 bits and a length that is no multiple of a word.
        for (std::uint32_t pass : {0u, 34u}) {
            for (std::uint32_t length : {3u, 512u, 4096u}) {
                EXPECT_EQ(FirstNot(FillGuarded(scheme, pass, k2Pow32 + 1, length), m.value), -1)
                    << "mode " << m.mode << " length " << length;
            }
        }
    }
}

// The random mode draws every byte of every sector from the scheme's own stream, which is
// seeded once and runs on across passes, sectors and changes of the other settings; the
// signature and the stamp overwrite bytes that were drawn all the same.
TEST(CustomScheme, RandomModeIsOneStream) {
    CustomScheme scheme(kClock);
    scheme.SetMode(CustomScheme::FillRandom);
    // The reference draws just as many bytes as the scheme is expected to, so one draw too many or
    // too few shows up in the next comparison.
    ByteRandom reference;
    reference.SeedFromTime(kClock);
    EXPECT_EQ(FillGuarded(scheme, 0, 0, 512), Draw(reference, 512));
    EXPECT_EQ(FillGuarded(scheme, 3, 1, 511), Draw(reference, 511));
    // A sector of length zero must not advance the stream.
    EXPECT_TRUE(FillGuarded(scheme, 0, 2, 0).empty());
    scheme.SetMode(CustomScheme::FillOnes);
    // A fill with ones draws nothing, so the random fill that follows goes on right after the 511
    // bytes above.
    FillGuarded(scheme, 0, 2, 512);
    scheme.SetMode(CustomScheme::FillRandom);
    EXPECT_EQ(FillGuarded(scheme, 0, 2, 4096), Draw(reference, 4096));

    SetSignature(scheme, "END");
    scheme.SetSignatureAtEnd(1);
    scheme.SetSectorNumberAtStart(1);
    const auto bytes = FillGuarded(scheme, 0, 3, 512);
    // The whole sector is drawn before the marks are laid over it. Drawing less for the covered
    // bytes would shift the bytes between them.
    auto expected = Draw(reference, 512);
    // Nine bytes: the eight characters and the zero that ends the stamp.
    std::copy_n("Sector 3", 9, expected.begin());
    std::copy_n("END", 3, expected.end() - 3);
    EXPECT_EQ(Hex(bytes), Hex(expected));
}

// The byte at disk offset o = sector × length + i is text[o mod text length], exactly, for
// sector numbers past 32 bits and products past 64 bits, odd sizes and texts of any length.
TEST(CustomScheme, TextModeIsOneStreamAcrossSectors) {
    // 300 characters divide none of the longer sector lengths evenly, so consecutive sectors start
    // at different places in the text.
    std::string longText;
    for (int i = 0; i < 300; ++i) {
        longText += static_cast<char>('!' + i % 90);
    }
    for (const std::string& text : {std::string("x"), std::string("ab"), std::string("XYZ"),
                                    std::string("0123456789"), longText}) {
        CustomScheme scheme(kClock);
        scheme.SetMode(CustomScheme::FillText);
        SetText(scheme, text);
        // 4096 twice in a row and then 512 again: the scheme has to cope both with keeping its
        // pattern and with going back to an earlier length.
        for (std::uint32_t length : {1u, 4u, 5u, 511u, 512u, 4096u, 4096u, 512u}) {
            for (SectorNumber sector : {SectorNumber{0}, SectorNumber{1}, SectorNumber{2}, k2Pow31,
                                        k2Pow32 + 7, ~SectorNumber{0}}) {
                const auto bytes = FillGuarded(scheme, 0, sector, length);
                // The largest sector number times 4096 needs about 76 bits, so the reference
                // offset is computed in 128 and cannot wrap.
                const unsigned __int128 base = static_cast<unsigned __int128>(sector) * length;
                for (std::uint32_t i = 0; i < length; ++i) {
                    // For XYZ, sector 1 and length 512 the first byte is text[512 mod 3] =
                    // text[2], a Z.
                    ASSERT_EQ(bytes[i], static_cast<unsigned char>(text[(base + i) % text.size()]))
                        << "text of " << text.size() << " sector " << sector << " length " << length
                        << " byte " << i;
                }
            }
        }
    }
}

struct TextStartCase {
    const char* name;
    const char* text;
    SectorNumber sector;
    std::uint32_t length;
    // The first four bytes expected in the sector, enough to tell the starting position in the
    // texts of two and three characters.
    const char* head;
};

// The start is sector * length mod the text size. 511 mod 2 = 1 starts ab at b; for XYZ, 512 mod 3
// = 2 starts at Z, while 1024 and 4096 both leave 1 and start at Y.
const TextStartCase kTextStartCases[] = {
    {.name = "TwoBytesSector0", .text = "ab", .sector = 0, .length = 512, .head = "abab"},
    {.name = "TwoBytesSector1", .text = "ab", .sector = 1, .length = 512, .head = "abab"},
    {.name = "TwoBytesOddLength", .text = "ab", .sector = 1, .length = 511, .head = "baba"},
    {.name = "ThreeBytesSector0", .text = "XYZ", .sector = 0, .length = 512, .head = "XYZX"},
    {.name = "ThreeBytesSector1", .text = "XYZ", .sector = 1, .length = 512, .head = "ZXYZ"},
    {.name = "ThreeBytesSector2", .text = "XYZ", .sector = 2, .length = 512, .head = "YZXY"},
    {.name = "ThreeBytes4096Sector1", .text = "XYZ", .sector = 1, .length = 4096, .head = "YZXY"},
};

class CustomTextStart : public testing::TestWithParam<TextStartCase> {};

// Works on a new scheme that is asked for the given sector first, so the starting point must come
// from the sector number and not from sectors filled earlier.
TEST_P(CustomTextStart, SectorStartsWhereThePreviousOneStopped) {
    const TextStartCase& c = GetParam();
    CustomScheme scheme(kClock);
    scheme.SetMode(CustomScheme::FillText);
    SetText(scheme, c.text);
    const auto bytes = FillGuarded(scheme, 0, c.sector, c.length);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), c.head);
}

INSTANTIATE_TEST_SUITE_P(Offsets, CustomTextStart, testing::ValuesIn(kTextStartCases),
                         zeltest::CaseName());

// The signature goes to the end of the sector, then the stamp to its start, on top of the
// mode's bytes (ones here, so that every byte left alone shows as FF).
struct MarkCase {
    const char* name;
    // A string object and not a character pointer, so that a signature with a zero byte inside
    // keeps its full length.
    std::string signature;
    int signatureAtEnd;
    int stamp;
    SectorNumber sector;
    std::uint32_t length;
    std::string head;  // the bytes expected at the start
    std::string tail;  // the bytes expected at the end; everything between stays FF
};

// The stamp prints the low 32 bits of the sector as a signed number: 2^31 becomes -2147483648,
// 2^32 - 1 becomes -1, and 2^32 + 5 becomes 5. Its closing zero is written if there is room, as
// with length 9 but not 8, and a short sector cuts the stamp off. A signature that is too long
// keeps its beginning. In StampOverSignature the ten characters occupy bytes 2 to 11 of 12, the
// stamp covers bytes 0 to 8, and 789 remains.
const MarkCase kMarkCases[] = {
    {.name = "StampSector0",
     .signature = "",
     .signatureAtEnd = 0,
     .stamp = 1,
     .sector = 0,
     .length = 512,
     .head = std::string("Sector 0\0", 9),
     .tail = ""},
    {.name = "StampCutTo4Bytes",
     .signature = "",
     .signatureAtEnd = 0,
     .stamp = 1,
     .sector = 0,
     .length = 4,
     .head = "Sect",
     .tail = ""},
    {.name = "StampExactlyFills",
     .signature = "",
     .signatureAtEnd = 0,
     .stamp = 1,
     .sector = 0,
     .length = 8,
     .head = "Sector 0",
     .tail = ""},
    {.name = "StampWithRoomForZero",
     .signature = "",
     .signatureAtEnd = 0,
     .stamp = 1,
     .sector = 0,
     .length = 9,
     .head = std::string("Sector 0\0", 9),
     .tail = ""},
    {.name = "Stamp2p31IsNegative",
     .signature = "",
     .signatureAtEnd = 0,
     .stamp = 1,
     .sector = k2Pow31,
     .length = 512,
     .head = std::string("Sector -2147483648\0", 19),
     .tail = ""},
    {.name = "StampLast32BitSector",
     .signature = "",
     .signatureAtEnd = 0,
     .stamp = 1,
     .sector = k2Pow32 - 1,
     .length = 512,
     .head = std::string("Sector -1\0", 10),
     .tail = ""},
    {.name = "StampAbove32BitsUsesLowHalf",
     .signature = "",
     .signatureAtEnd = 0,
     .stamp = 1,
     .sector = k2Pow32 + 5,
     .length = 512,
     .head = std::string("Sector 5\0", 9),
     .tail = ""},
    {.name = "StampLargestPositive",
     .signature = "",
     .signatureAtEnd = 0,
     .stamp = 1,
     .sector = k2Pow31 - 1,
     .length = 512,
     .head = std::string("Sector 2147483647\0", 18),
     .tail = ""},
    {.name = "SignatureAtEnd",
     .signature = "ZEL",
     .signatureAtEnd = 1,
     .stamp = 0,
     .sector = 9,
     .length = 512,
     .head = "",
     .tail = "ZEL"},
    {.name = "SignatureIsPlainText",
     .signature = std::string("%s\0%n\\", 6),
     .signatureAtEnd = 1,
     .stamp = 0,
     .sector = 9,
     .length = 511,
     .head = "",
     .tail = std::string("%s\0%n\\", 6)},
    {.name = "SignatureFillsSector",
     .signature = "ABCDEFGH",
     .signatureAtEnd = 1,
     .stamp = 0,
     .sector = 1,
     .length = 8,
     .head = "ABCDEFGH",
     .tail = ""},
    {.name = "SignatureLongerThanSector",
     .signature = "ABCDEFGH",
     .signatureAtEnd = 1,
     .stamp = 0,
     .sector = 1,
     .length = 4,
     .head = "ABCD",
     .tail = ""},
    {.name = "SignatureEmpty",
     .signature = "",
     .signatureAtEnd = 1,
     .stamp = 0,
     .sector = 1,
     .length = 512,
     .head = "",
     .tail = ""},
    {.name = "SignatureFlagOff",
     .signature = "ZEL",
     .signatureAtEnd = 0,
     .stamp = 0,
     .sector = 1,
     .length = 512,
     .head = "",
     .tail = ""},
    {.name = "StampAndSignature",
     .signature = "ZEL",
     .signatureAtEnd = 1,
     .stamp = 1,
     .sector = 42,
     .length = 512,
     .head = std::string("Sector 42\0", 10),
     .tail = "ZEL"},
    {.name = "StampOverSignature",
     .signature = "0123456789",
     .signatureAtEnd = 1,
     .stamp = 1,
     .sector = 7,
     .length = 12,
     .head = std::string("Sector 7\0", 9) + "789",
     .tail = ""},
    {.name = "StampOverWholeSignature",
     .signature = "0123456789",
     .signatureAtEnd = 1,
     .stamp = 1,
     .sector = 7,
     .length = 6,
     .head = "Sector",
     .tail = ""},
};

class CustomMarks : public testing::TestWithParam<MarkCase> {};

// Builds the whole expected sector as head, untouched ones and tail, so a mark that is misplaced
// or too long is noticed wherever it lands.
TEST_P(CustomMarks, SignatureAndStamp) {
    const MarkCase& c = GetParam();
    CustomScheme scheme(kClock);
    scheme.SetMode(CustomScheme::FillOnes);
    SetSignature(scheme, c.signature);
    scheme.SetSignatureAtEnd(c.signatureAtEnd);
    scheme.SetSectorNumberAtStart(c.stamp);
    // The sizes are unsigned, so a row whose marks exceed the sector would turn the filler length
    // below into a huge number.
    ASSERT_LE(c.head.size() + c.tail.size(), c.length);
    std::string expected =
        c.head + std::string(c.length - c.head.size() - c.tail.size(), '\xFF') + c.tail;
    EXPECT_EQ(Hex(FillGuarded(scheme, 0, c.sector, c.length)), Hex(Bytes(expected)));
}

INSTANTIATE_TEST_SUITE_P(Marks, CustomMarks, testing::ValuesIn(kMarkCases), zeltest::CaseName());

// Both marks are switched on for the empty sectors, since they too must write nothing when there
// is no room at all.
TEST(CustomScheme, LengthZeroWritesAndDrawsNothing) {
    CustomScheme scheme(kClock);
    scheme.SetMode(CustomScheme::FillRandom);
    SetSignature(scheme, "SIG");
    scheme.SetSignatureAtEnd(1);
    scheme.SetSectorNumberAtStart(1);
    EXPECT_TRUE(FillGuarded(scheme, 0, 0, 0).empty());
    scheme.SetMode(CustomScheme::FillText);
    SetText(scheme, "abc");
    EXPECT_TRUE(FillGuarded(scheme, 0, 5, 0).empty());
    scheme.SetMode(CustomScheme::FillRandom);
    // The marks go off again so that the 64 bytes show the bare stream. They match a fresh
    // reference only if the two empty fills drew nothing.
    scheme.SetSignatureAtEnd(0);
    scheme.SetSectorNumberAtStart(0);
    ByteRandom reference;
    reference.SeedFromTime(kClock);
    EXPECT_EQ(FillGuarded(scheme, 0, 0, 64), Draw(reference, 64));
}

// Counts how often the text pattern is built.
class CountingScheme : public CustomScheme {
  public:
    using CustomScheme::CustomScheme;
    // Public so that the test can read it between fills.
    int builds = 0;

  protected:
    // Counts and then lets the base class do the work, so the sectors come out as they would from
    // a plain CustomScheme.
    void BuildPattern(std::uint32_t sectorLength) override {
        ++builds;
        CustomScheme::BuildPattern(sectorLength);
    }
};

// Walks through the changes that may or may not make the cached pattern stale: another sector,
// signature, sector length, text and mode.
TEST(CustomScheme, PatternBuiltOncePerTextAndSectorLength) {
    CountingScheme scheme(kClock);
    scheme.SetMode(CustomScheme::FillText);
    SetText(scheme, "abc");
    EXPECT_EQ(scheme.builds, 0) << "the pattern is built on demand";

    FillGuarded(scheme, 0, 0, 512);
    // A different sector with the same length needs just another starting point in the same
    // pattern.
    FillGuarded(scheme, 0, 1, 512);
    EXPECT_EQ(scheme.builds, 1);

    SetSignature(scheme, "SIG");
    scheme.SetSignatureAtEnd(1);
    FillGuarded(scheme, 0, 2, 512);
    EXPECT_EQ(scheme.builds, 1) << "a new signature keeps the pattern";

    auto bytes = FillGuarded(scheme, 0, 1, 4096);  // another drive
    EXPECT_EQ(scheme.builds, 2);
    // 4096 mod 3 = 1, so sector 1 starts at b. A pattern left over from the 512-byte sectors could
    // hide behind the count alone, which is why the bytes are checked as well.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "bcab");
    EXPECT_EQ(std::string(bytes.end() - 3, bytes.end()), "SIG");

    // The sector length stays at 4096, so the third build can only be due to the new text. Its
    // four characters divide 4096 evenly, and sector 1 starts at w.
    SetText(scheme, "wxyz");
    bytes = FillGuarded(scheme, 0, 1, 4096);
    EXPECT_EQ(scheme.builds, 3);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "wxyz");
    EXPECT_EQ(std::string(bytes.end() - 3, bytes.end()), "SIG");

    scheme.SetMode(CustomScheme::FillOnes);
    FillGuarded(scheme, 0, 1, 512);
    EXPECT_EQ(scheme.builds, 3) << "only the text mode needs the pattern";
}

struct CopyCase {
    const char* name;
    std::string stored;
    // What the caller puts into the length argument before the call; the same variable then
    // receives the stored length.
    std::uint32_t capacity;
    // Whether the getter is given a buffer or a null pointer.
    bool buffer;
    // The stored length once anything was copied, even if the copy was cut short, and 0 if nothing
    // was.
    int result;
    std::uint32_t reported;
    std::string copied;
};

// With ten bytes stored and room for three, 012 is copied while both result and length say 10, so
// a caller can tell that the copy is incomplete. Without a buffer or without capacity the result
// is 0, but the length is still reported, which is how a caller finds out how much room to
// provide.
const CopyCase kCopyCases[] = {
    {.name = "AskForLength",
     .stored = "0123456789",
     .capacity = 0,
     .buffer = false,
     .result = 0,
     .reported = 10,
     .copied = ""},
    {.name = "ZeroCapacityWithBuffer",
     .stored = "0123456789",
     .capacity = 0,
     .buffer = true,
     .result = 0,
     .reported = 10,
     .copied = ""},
    {.name = "CapacityThreeOfTen",
     .stored = "0123456789",
     .capacity = 3,
     .buffer = true,
     .result = 10,
     .reported = 10,
     .copied = "012"},
    {.name = "ExactCapacity",
     .stored = "0123456789",
     .capacity = 10,
     .buffer = true,
     .result = 10,
     .reported = 10,
     .copied = "0123456789"},
    {.name = "RoomForTerminator",
     .stored = "0123456789",
     .capacity = 11,
     .buffer = true,
     .result = 10,
     .reported = 10,
     .copied = "0123456789"},
    {.name = "NothingStored",
     .stored = "",
     .capacity = 8,
     .buffer = true,
     .result = 0,
     .reported = 0,
     .copied = ""},
    {.name = "NoBufferGiven",
     .stored = "0123456789",
     .capacity = 8,
     .buffer = false,
     .result = 0,
     .reported = 10,
     .copied = ""},
    {.name = "BytesKeptAsTheyAre",
     .stored = std::string("a\0\xFF", 3),
     .capacity = 3,
     .buffer = true,
     .result = 3,
     .reported = 3,
     .copied = std::string("a\0\xFF", 3)},
};

class CustomCopyOut : public testing::TestWithParam<CopyCase> {};

// Text and signature follow the same protocol; no terminator is ever added.
TEST_P(CustomCopyOut, TextAndSignature) {
    const CopyCase& c = GetParam();
    using Setter = void (*)(CustomScheme&, const std::string&);
    using Getter = int (CustomScheme::*)(unsigned char*, std::uint32_t*) const;
    // Pairs each setter with its getter so that one loop runs the same row through both. The
    // setters are the helper functions above, the getters are member functions.
    const std::pair<Setter, Getter> accessors[] = {{SetText, &CustomScheme::GetText},
                                                   {SetSignature, &CustomScheme::GetSignature}};
    for (const auto& [set, get] : accessors) {
        CustomScheme scheme(kClock);
        set(scheme, c.stored);
        // Larger than the biggest capacity in the table, so bytes written past the copied part
        // land inside the buffer and show up as something other than #.
        std::vector<unsigned char> buffer(16, '#');
        // Set anew for each getter, because the call overwrites it.
        std::uint32_t length = c.capacity;
        EXPECT_EQ((scheme.*get)(c.buffer ? buffer.data() : nullptr, &length), c.result);
        EXPECT_EQ(length, c.reported);
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + c.copied.size()), c.copied);
        EXPECT_EQ(FirstNot({buffer.begin() + c.copied.size(), buffer.end()}, '#'), -1)
            << "bytes past the copy were touched";
    }
}

INSTANTIATE_TEST_SUITE_P(Capacities, CustomCopyOut, testing::ValuesIn(kCopyCases),
                         zeltest::CaseName());

TEST(CustomScheme, SettersStoreCopies) {
    CustomScheme scheme(kClock);
    std::string text = "first";
    SetText(scheme, text);
    // Changes the caller's string after the call; the scheme must still return the old first
    // letter.
    text[0] = 'F';
    unsigned char buffer[8];
    std::uint32_t length = sizeof buffer;
    ASSERT_EQ(scheme.GetText(buffer, &length), 5);
    EXPECT_EQ(std::string(buffer, buffer + 5), "first");

    // A long text followed by a short one: neither the old length nor old bytes may remain.
    SetText(scheme, "a much longer second text");
    SetText(scheme, "3rd");
    // The previous call left the stored length here, so the capacity has to be put back before the
    // next one.
    length = sizeof buffer;
    ASSERT_EQ(scheme.GetText(buffer, &length), 3);
    EXPECT_EQ(std::string(buffer, buffer + 3), "3rd");

    // The length of 5 is ignored without a pointer, and the text stored before is dropped rather
    // than kept.
    scheme.SetText(nullptr, 5);  // no bytes: nothing stored
    length = sizeof buffer;
    EXPECT_EQ(scheme.GetText(buffer, &length), 0);
    EXPECT_EQ(length, 0u);

    // The plain settings must read back as they were set, each with a value different from the
    // default checked in the first test.
    scheme.SetMode(CustomScheme::FillText);
    scheme.SetPassCount(35);
    scheme.SetSignatureAtEnd(1);
    scheme.SetSectorNumberAtStart(1);
    EXPECT_EQ(scheme.GetMode(), CustomScheme::FillText);
    EXPECT_EQ(scheme.GetPassCount(), 35u);
    EXPECT_EQ(scheme.GetSignatureAtEnd(), 1);
    EXPECT_EQ(scheme.GetSectorNumberAtStart(), 1);
}

}  // namespace
