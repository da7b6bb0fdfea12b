/*
 * The header reader: which headers it accepts, what it keeps of them, and
 * that a refusal leaves the caller's record untouched.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstring>

#include "fits/fits.h"
#include "tests/fixture.h"

using fixture::Card;
using fixture::Header;
using fixture::ImageHeader;
using fixture::Raw;

namespace {

// One row of the table; the fields after accepted are compared only for accepted rows, and refused
// rows leave them zero.
struct HeaderCase {
    const char *name;
    std::string bytes;
    bool accepted;
    int naxis, n1, n2, n3, bitpix;
    double bzero, bscale;
    uint32_t headerSize;
};

// Adds COMMENT cards until there are count - 1 cards, so that the header holds count cards with
// its END; 36 x 80 = 2880 fills one block, and a 37th card spills into a second, which gives 5760.
std::string Cards(int count)
{
    std::vector<std::string> cards = {Card("SIMPLE", "T"), Card("BITPIX", "8"), Card("NAXIS", "2"),
                                      Card("NAXIS1", "4"), Card("NAXIS2", "4")};
    while ((int)cards.size() < count - 1)
        cards.push_back(Raw("COMMENT filler"));
    return Header(cards);
}

std::vector<HeaderCase> Cases()
{
    // The cards are given as newline-ended lines, not 80-column cards; they are still read, with
    // HeaderSize 2880.
    const std::string lines = "SIMPLE  = T\nBITPIX  = 16\nNAXIS   = 2\nNAXIS1  = 7\nNAXIS2  = 9\nEND\n";
    // In the "ENDTIME" row, the card starting with END stops the reading, so the later BITPIX -64
    // is never seen and 8 stays; in the "NAXIS10" row, its value 3 lands in NAXIS1; without a
    // third axis, NAXIS3 reads as 1.
    return {
        {"plain 2-D 8-bit", ImageHeader(8, {100, 50}), true, 2, 100, 50, 1, 8, 0.0, 1.0, 2880},
        {"cube", ImageHeader(16, {10, 20, 5}), true, 3, 10, 20, 5, 16, 0.0, 1.0, 2880},
        {"36 cards", Cards(36), true, 2, 4, 4, 1, 8, 0.0, 1.0, 2880},
        {"37 cards", Cards(37), true, 2, 4, 4, 1, 8, 0.0, 1.0, 5760},
        {"no SIMPLE card", Header({Card("BITPIX", "-32"), Card("NAXIS", "1"), Card("NAXIS1", "3")}),
         true, 1, 3, 1, 1, -32, 0.0, 1.0, 2880},
        {"value with comment", Header({Card("NAXIS", "2"), Raw("NAXIS1  =                  512 / width"),
                                       Card("NAXIS2", "+3"), Card("BITPIX", "32")}),
         true, 2, 512, 3, 1, 32, 0.0, 1.0, 2880},
        {"scaling kept", ImageHeader(16, {4, 4}, {Card("BZERO", "32768.0"), Card("BSCALE", "0.5")}),
         true, 2, 4, 4, 1, 16, 32768.0, 0.5, 2880},
        {"ENDTIME ends the header",
         Header({Card("SIMPLE", "T"), Card("BITPIX", "8"), Card("NAXIS", "2"), Card("NAXIS1", "6"),
                 Card("NAXIS2", "6"), Card("ENDTIME", "'12:00'"), Card("BITPIX", "-64")}),
         true, 2, 6, 6, 1, 8, 0.0, 1.0, 2880},
        {"NAXIS10 passes the NAXIS1 test", ImageHeader(8, {4, 4}, {Card("NAXIS10", "3")}), true, 2, 3, 4,
         1, 8, 0.0, 1.0, 2880},
        {"largest axis", ImageHeader(8, {65535, 2}), true, 2, 65535, 2, 1, 8, 0.0, 1.0, 2880},
        {"cards as lines", lines, true, 2, 7, 9, 1, 16, 0.0, 1.0, 2880},

        {"SIMPLE = F", ImageHeader(8, {4, 4}, {Card("SIMPLE", "F")}), false},
        {"NAXIS3 = 1", ImageHeader(8, {4, 4, 1}), false},
        {"NAXIS1 = 1", ImageHeader(8, {1, 4}), false},
        {"NAXIS2 = 0", ImageHeader(8, {4, 0}), false},
        {"negative axis", ImageHeader(8, {-4, 4}), false},
        {"BITPIX -64", ImageHeader(-64, {4, 4}), false},
        {"BITPIX 64", ImageHeader(64, {4, 4}), false},
        {"BITPIX 2^32 + 8", ImageHeader(8, {4, 4}, {Card("BITPIX", "4294967304")}), false},
        {"NAXIS 4", ImageHeader(8, {4, 4, 4, 4}), false},
        {"NAXIS 0", ImageHeader(8, {}), false},
        {"axis above 65535", ImageHeader(8, {70000, 4}), false},
        {"axis beyond 32 bits", ImageHeader(8, {4, 4}, {Card("NAXIS1", "99999999999")}), false},
        {"axis not a number", ImageHeader(8, {4, 4}, {Card("NAXIS2", "'wide'")}), false},
        {"NAXIS blank", ImageHeader(8, {4, 4}, {Card("NAXIS", "")}), false},
        {"BZERO not a number", ImageHeader(8, {4, 4}, {Card("BZERO", "'zero'")}), false},
        {"BSCALE not a number", ImageHeader(8, {4, 4}, {Card("BSCALE", "T")}), false},
        {"short card in a file with lines", "SIMPLE  = T\nBITPIX  = 8\nNAXIS=2\nEND\n", false},
        {"no END card", ImageHeader(8, {4, 4}).substr(0, 5 * 80), false},
        {"empty file", "", false},
    };
}

} // namespace

TEST(FitsReadHeader, AcceptsAndRefusesAsTheTableSays)
{
    fixture::TempDir dir;
    for (const HeaderCase &c : Cases()) {
        SCOPED_TRACE(c.name);
        std::string path = dir.Write("case.fits", c.bytes);
        // The record is shared by all rows, so each row sets it fully before the read.
        static FITSHEADER hdr, before;
        if (c.accepted) {
            memset(&hdr, 0, sizeof hdr);
        } else {
            // A record holding another file's values and buffer: a refusal,
            // even one that comes after the axes were read, leaves all of
            // it as it was, and says why.
            memset(&hdr, 0x5A, sizeof hdr);
            hdr.FileName[10] = '\0';
            double buffer[4];
            hdr.pImage = buffer;
            before = hdr;
        }
        ASSERT_EQ(FitsReadHeader(path.c_str(), &hdr), c.accepted ? 1 : 0);
        if (!c.accepted) {
            // Each byte of the record must match the copy, the buffer pointer included.
            EXPECT_EQ(memcmp(&hdr, &before, sizeof hdr), 0);
            EXPECT_STRNE(FitsRefusal(), "");
            continue;
        }
        EXPECT_STREQ(FitsRefusal(), "");
        EXPECT_EQ(hdr.NAXIS, c.naxis);
        EXPECT_EQ(hdr.NAXIS1, c.n1);
        EXPECT_EQ(hdr.NAXIS2, c.n2);
        EXPECT_EQ(hdr.NAXIS3, c.n3);
        EXPECT_EQ(hdr.BITPIX, c.bitpix);
        EXPECT_EQ(hdr.BZERO, c.bzero);
        EXPECT_EQ(hdr.BSCALE, c.bscale);
        EXPECT_EQ(hdr.HeaderSize, c.headerSize);
        EXPECT_STREQ(hdr.FileName, path.c_str());
        // Accepted rows start from a zeroed record, so a null pImage shows that the reader
        // attaches no buffer.
        EXPECT_EQ(hdr.pImage, nullptr);
    }
}

TEST(FitsReadHeader, AFileThatCannotBeReadLeavesTheRecordAsItWas)
{
    // (Refused contents: the table above.) Files that cannot be read, each
    // refused at once with its reason: not waited on (a named pipe nobody
    // writes to), not read without end (a device).
    fixture::TempDir dir;
    // A pipe with no writer: opening it for reading could block, so it must be refused before any
    // wait.
    ASSERT_EQ(mkfifo(dir.Path("pipe.fits").c_str(), 0600), 0);
    struct {
        const char *name;
        std::string path, reason;
    } rows[] = {
        {"missing", dir.Path("missing.fits"), "No such file or directory"},
        {"a directory", dir.Path(), "Is a directory"},
        {"a device", "/dev/zero", "not a regular file"},
        {"a named pipe", dir.Path("pipe.fits"), "not a regular file"},
        {"a path too long", std::string(PATH_MAX + 10, 'a'), "the path is longer than " + std::to_string(PATH_MAX - 1) + " bytes"},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.name);
        static FITSHEADER hdr, before;
        memset(&hdr, 0x5A, sizeof hdr);
        hdr.FileName[10] = '\0';
        double buffer[4];
        hdr.pImage = buffer;
        before = hdr;
        EXPECT_EQ(FitsReadHeader(r.path.c_str(), &hdr), 0);
        EXPECT_EQ(memcmp(&hdr, &before, sizeof hdr), 0);
        EXPECT_EQ(std::string(FitsRefusal()), r.reason);
    }
}

// The bare header sets only SIMPLE, so NAXIS, NAXIS3 and BITPIX keep the cube's 3, 5 and -32,
// while FileName always takes the new path.
TEST(FitsReadHeader, FieldsNoCardSetsKeepTheLastFilesValues)
{
    fixture::TempDir dir;
    static FITSHEADER hdr;
    std::string cube = dir.Write("cube.fits", ImageHeader(-32, {3, 4, 5}));
    std::string bare = dir.Write("bare.fits", Header({Card("SIMPLE", "T")}));
    ASSERT_EQ(FitsReadHeader(cube.c_str(), &hdr), 1);
    ASSERT_EQ(FitsReadHeader(bare.c_str(), &hdr), 1);
    EXPECT_EQ(hdr.NAXIS, 3);
    EXPECT_EQ(hdr.NAXIS3, 5);
    EXPECT_EQ(hdr.BITPIX, -32);
    EXPECT_STREQ(hdr.FileName, bare.c_str());
}

// The value comes after the keyword and blanks, ends before a " /" comment and keeps the blank
// before it ("512 "); a card with nothing after its keyword, or too short to hold a value, gives
// "".
TEST(FitsReadFitsValue, SkipsKeywordAndBlanksAndCutsTheComment)
{
    struct {
        const char *card, *value;
    } rows[] = {
        {"NAXIS1  =                  512 / width", "512 "},
        {"OBJECT  = 'M31'", "'M31'"},
        {"BITPIX  =", ""},
        {"SHORT", ""},
        {"", ""},
    };
    for (auto &r : rows) {
        char card[81];
        // The reader is given a writable 81-byte copy, 80 columns and the terminator, not the
        // literal.
        strcpy(card, r.card);
        EXPECT_STREQ(FitsReadFitsValue(card), r.value) << r.card;
    }
}
