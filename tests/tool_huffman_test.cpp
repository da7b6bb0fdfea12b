/*
 * The hand-written deflate blocks, called directly and decoded by zlib's
 * inflate: every row comes back as it went, in the kind of block the row
 * calls for, with its code lengths within deflate's limits where the
 * counts push them there, and runs coded as matches where there are runs.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>
#include <zlib.h>

#include "tools/tool.h"

namespace {

/* The bytes of a raw deflate stream decoded by zlib; false when zlib
   refuses the stream or it does not end in a final block. */
bool Inflate(const std::vector<unsigned char> &in, std::vector<unsigned char> *out)
{
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return false;
    std::vector<unsigned char> buf(1 << 16);
    z.next_in = const_cast<unsigned char *>(in.data());
    z.avail_in = (uInt)in.size();
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = buf.data();
        z.avail_out = (uInt)buf.size();
        rc = inflate(&z, Z_NO_FLUSH);
        out->insert(out->end(), buf.data(), buf.data() + (buf.size() - z.avail_out));
        if (rc == Z_BUF_ERROR && z.avail_in == 0)
            break;
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END && z.avail_in == 0;
}

/* Reads bits least significant first, as deflate writes them. */
struct Bits {
    const std::vector<unsigned char> &in;
    size_t at = 0;
    uint32_t Get(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; i++, at++)
            v |= (uint32_t)((in[at / 8] >> (at % 8)) & 1) << i;
        return v;
    }
};

/* What the header of the first block says: its type, and for a block of
   dynamic codes the longest code of the code-length alphabet and of the
   literals, read by the rules of RFC 1951 (3.2.7). */
struct Header {
    int type = -1;
    int longestLengthCode = 0;
    int longestLiteral = 0;
    int literalCodes = 0; /* HLIT + 257: above 257 when lengths are coded */
};

Header ReadHeader(const std::vector<unsigned char> &block)
{
    Header h;
    Bits b{block};
    b.Get(1);
    h.type = (int)b.Get(2);
    if (h.type != 2)
        return h;
    int hlit = (int)b.Get(5) + 257, hdist = (int)b.Get(5) + 1, hclen = (int)b.Get(4) + 4;
    h.literalCodes = hlit;
    const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    int cl[19] = {};
    for (int i = 0; i < hclen; i++)
        cl[order[i]] = (int)b.Get(3);
    for (int l : cl)
        h.longestLengthCode = std::max(h.longestLengthCode, l);
    /* The canonical code of cl, decoded one bit at a time. */
    int count[8] = {}, first[8] = {}, index[8] = {};
    for (int l : cl)
        count[l]++;
    count[0] = 0;
    std::vector<int> sorted;
    for (int len = 1, code = 0, k = 0; len <= 7; len++) {
        code = (code + count[len - 1]) << 1;
        first[len] = code;
        index[len] = k;
        k += count[len];
        for (int s = 0; s < 19; s++)
            if (cl[s] == len)
                sorted.push_back(s);
    }
    std::vector<int> lengths;
    while ((int)lengths.size() < hlit + hdist) {
        int code = 0, sym = -1;
        for (int len = 1; len <= 7 && sym < 0; len++) {
            code |= (int)b.Get(1);
            if (code - first[len] < count[len])
                sym = sorted[(size_t)(index[len] + code - first[len])];
            code <<= 1;
        }
        if (sym < 0)
            return h;
        if (sym < 16) {
            lengths.push_back(sym);
        } else if (sym == 16) {
            int prev = lengths.empty() ? 0 : lengths.back();
            lengths.insert(lengths.end(), 3 + b.Get(2), prev);
        } else {
            lengths.insert(lengths.end(), sym == 17 ? 3 + b.Get(3) : 11 + b.Get(7), 0);
        }
    }
    for (int i = 0; i < hlit; i++)
        h.longestLiteral = std::max(h.longestLiteral, lengths[(size_t)i]);
    return h;
}

/* groups[i].first symbols (the next byte values from 0) each appearing
   groups[i].second times, in an order that mixes them. */
std::vector<unsigned char> Counted(const std::vector<std::pair<int, int>> &groups)
{
    std::vector<unsigned char> d;
    int symbol = 0;
    for (auto [symbols, times] : groups)
        for (int s = 0; s < symbols; s++, symbol++)
            d.insert(d.end(), (size_t)times, (unsigned char)symbol);
    uint32_t x = 1;
    for (size_t i = d.size(); i > 1; i--) {
        x = x * 1664525u + 1013904223u;
        std::swap(d[i - 1], d[x % i]);
    }
    return d;
}

/* Symbol i appearing 11 x Fibonacci(i + 1) times for i below 16: with the
   end-of-block code, counted once, a tree of these counts is 16 deep. */
std::vector<std::pair<int, int>> Fibonacci()
{
    std::vector<std::pair<int, int>> g;
    int a = 1, b = 1;
    for (int i = 0; i < 16; i++) {
        g.push_back({1, 11 * a});
        int next = a + b;
        a = b;
        b = next;
    }
    return g;
}

/* Six bytes 9, then 1 and 2 by turns, 400 of them. */
std::vector<unsigned char> RunThenPairs()
{
    std::vector<unsigned char> d(6, 9);
    for (int i = 0; i < 400; i++)
        d.push_back((unsigned char)(1 + i % 2));
    return d;
}

/* 0 0 1 1 2 2 ... 39 39, ten times over: runs of two, never three. */
std::vector<unsigned char> Pairs()
{
    std::vector<unsigned char> d;
    for (int i = 0; i < 800; i++)
        d.push_back((unsigned char)(i / 2 % 40));
    return d;
}

} // namespace

TEST(ToolHuffmanBlock, EveryRowComesBackThroughInflate)
{
    std::vector<unsigned char> wide;
    uint32_t x = 99;
    for (int i = 0; i < 40000; i++) {
        x = x * 1664525u + 1013904223u;
        wide.push_back((unsigned char)(x >> 24) % 200 / ((x >> 8) % 3 + 1));
    }
    struct Row {
        const char *name;
        std::vector<unsigned char> data;
        int type;           /* 2 dynamic codes, 0 stored */
        int longestLiteral; /* 0: not checked */
        int longestLengthCode;
    } rows[] = {
        {"one symbol", std::vector<unsigned char>(1000, 'A'), 2, 1, 0},
        // 256 values 64 times each: 8 bits a byte at best, and the table on
        // top, so the bytes are stored.
        {"all 256 bytes uniform", Counted({{256, 64}}), 0, 0, 0},
        // Sixteen symbols of Fibonacci counts: a tree 16 deep, held to 15.
        {"Fibonacci weights", Counted(Fibonacci()), 2, 15, 0},
        // Groups of symbols whose literal codes come in lengths held by
        // Fibonacci numbers of symbols (1, 1, 2, 3, ... 34): the
        // code-length alphabet's own tree would be 8 deep, held to 7.
        {"code lengths in Fibonacci numbers",
         Counted({{2, 256}, {1, 128}, {3, 64}, {8, 32}, {13, 16}, {1, 8}, {21, 4}, {5, 2}, {34, 1}}), 2, 0, 7},
        {"200 symbols of uneven counts", wide, 2, 0, 0},
        {"an empty slice", {}, 0, 0, 0},
    };
    for (const Row &r : rows) {
        for (bool final : {true, false}) {
            SCOPED_TRACE(std::string(r.name) + (final ? ", final" : ", then a final block"));
            std::vector<unsigned char> stream;
            ToolHuffmanBlock(r.data.data(), r.data.size(), final, &stream);
            Header h = ReadHeader(stream);
            EXPECT_EQ(h.type, r.type);
            if (r.longestLiteral) {
                EXPECT_EQ(h.longestLiteral, r.longestLiteral);
            }
            if (r.longestLengthCode) {
                EXPECT_EQ(h.longestLengthCode, r.longestLengthCode);
            }
            if (r.type == 0 && final) {
                EXPECT_EQ(stream.size(), r.data.size() + 5);
            }
            // A non-final block is followed by a final one of other bytes.
            const unsigned char tail[] = "tail";
            if (!final)
                ToolHuffmanBlock(tail, 4, true, &stream);
            std::vector<unsigned char> back;
            ASSERT_TRUE(Inflate(stream, &back));
            std::vector<unsigned char> expected = r.data;
            if (!final)
                expected.insert(expected.end(), tail, tail + 4);
            EXPECT_TRUE(back == expected);
        }
    }
}

TEST(ToolRunsBlock, RunsComeBackAsMatches)
{
    // Runs of every length from 1 to 600 (each length code, its extra
    // bits at both ends, and runs longer than one match), of changing
    // bytes.
    std::vector<unsigned char> lengths;
    for (int l = 1; l <= 600; l++)
        lengths.insert(lengths.end(), (size_t)l, (unsigned char)(l % 251));
    // A filtered sky: mostly 0 with runs, small steps now and then.
    std::vector<unsigned char> sky;
    uint32_t x = 7;
    for (int i = 0; i < 65792; i++) {
        x = x * 1664525u + 1013904223u;
        sky.push_back((x >> 28) < 11 ? 0 : (unsigned char)((x >> 20) % 7 - 3));
    }
    struct Row {
        const char *name;
        std::vector<unsigned char> data;
        int type;       /* 2 dynamic codes, 0 stored */
        bool matches;   /* length codes in the table */
        bool smaller;   /* than Huffman codes alone */
    } rows[] = {
        {"runs of every length", lengths, 2, true, true},
        {"one byte 100000 times", std::vector<unsigned char>(100000, 0x5A), 2, true, true},
        {"a run from the first byte", RunThenPairs(), 2, true, false},
        // Short runs of 0 among small steps, which cost more as matches
        // than as literals of a bit or two: coded as found all the same.
        {"a filtered sky", sky, 2, true, false},
        {"runs of two at most", Pairs(), 2, false, false},
        {"all 256 bytes uniform, no runs", Counted({{256, 64}}), 0, false, false},
        {"an empty slice", {}, 0, false, false},
    };
    for (const Row &r : rows) {
        for (bool final : {true, false}) {
            SCOPED_TRACE(std::string(r.name) + (final ? ", final" : ", then a final block"));
            std::vector<unsigned char> stream;
            ToolRunsBlock(r.data.data(), r.data.size(), final, &stream);
            Header h = ReadHeader(stream);
            EXPECT_EQ(h.type, r.type);
            if (r.type == 2) {
                EXPECT_EQ(h.literalCodes > 257, r.matches);
            }
            if (r.smaller) {
                // Matches take less room than the literals alone.
                std::vector<unsigned char> literals;
                ToolHuffmanBlock(r.data.data(), r.data.size(), final, &literals);
                EXPECT_LT(stream.size(), literals.size());
            }
            // A non-final block is followed by a final one that starts
            // with a run: its matches reach back into no other block.
            const unsigned char tail[] = "aaaaaaaaz";
            if (!final)
                ToolRunsBlock(tail, 9, true, &stream);
            std::vector<unsigned char> back;
            ASSERT_TRUE(Inflate(stream, &back));
            std::vector<unsigned char> expected = r.data;
            if (!final)
                expected.insert(expected.end(), tail, tail + 9);
            EXPECT_TRUE(back == expected);
        }
    }
}
