/*
 * Deflate blocks of our own for the PNG writer's slices: Huffman codes
 * alone for pictures that are noise (the literals of the data coded with a
 * tree of their own counts, which on such data gives what zlib gives, in
 * 1.18 to 1.22 times less processor time than zlib's Z_HUFFMAN_ONLY,
 * measured as whole render processes on a 4096 x 4096 noise image), and
 * the same with runs of a repeated byte coded as matches of distance 1, for
 * filtered rows that are mostly runs. Where the codes would take more room
 * than the bytes themselves (uniform data), the bytes go in stored blocks.
 * RFC 1951.
 */
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <queue>
#include <vector>

#include "tools/tool.h"

namespace {

/* Bits written least significant first, as deflate wants them, into out
   from its end on, four bytes at a time; Align pads the last byte and
   cuts out where the bits end. */
struct ToolBits {
    std::vector<unsigned char> *out;
    size_t at;
    uint64_t acc = 0;
    int n = 0;

    /* room: the bytes the caller means to write, made ready at once. */
    ToolBits(std::vector<unsigned char> *o, size_t room) : out(o), at(o->size())
    {
        out->resize(at + room + 8);
    }
    /* At most 32 bits at once. */
    void Put(uint32_t value, int bits)
    {
        acc |= (uint64_t)value << n;
        n += bits;
        if (n >= 32)
            Spill(4);
    }
    void Spill(int bytes)
    {
        if (at + 4 > out->size())
            out->resize(out->size() * 2 + 8);
        unsigned char *p = out->data() + at;
        for (int i = 0; i < 4; i++)
            p[i] = (unsigned char)(acc >> (8 * i));
        at += (size_t)bytes;
        acc >>= 8 * bytes;
        n -= 8 * bytes;
    }
    void Align()
    {
        n = (n + 7) & ~7;
        while (n > 0)
            Spill(1);
        out->resize(at);
    }
};

/* Code lengths of at most maxlen bits for the symbols of freq (0 for an
   unused symbol): a Huffman tree, its counts halved until it is no deeper
   than maxlen. A lone symbol gets one bit. */
std::vector<uint8_t> ToolLengths(const std::vector<uint32_t> &freq, int maxlen)
{
    std::vector<uint64_t> f(freq.begin(), freq.end());
    std::vector<uint8_t> len(freq.size(), 0);
    for (;;) {
        struct Node {
            uint64_t weight;
            int parent;
        };
        std::vector<Node> nodes;
        using Item = std::pair<uint64_t, int>;
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
        std::vector<int> leaf(f.size(), -1);
        for (size_t s = 0; s < f.size(); s++)
            if (f[s] > 0) {
                leaf[s] = (int)nodes.size();
                heap.push({f[s], (int)nodes.size()});
                nodes.push_back({f[s], -1});
            }
        if (nodes.size() <= 1) {
            for (size_t s = 0; s < f.size(); s++)
                len[s] = leaf[s] >= 0 ? 1 : 0;
            return len;
        }
        while (heap.size() > 1) {
            Item a = heap.top();
            heap.pop();
            Item b = heap.top();
            heap.pop();
            int parent = (int)nodes.size();
            nodes.push_back({a.first + b.first, -1});
            nodes[(size_t)a.second].parent = parent;
            nodes[(size_t)b.second].parent = parent;
            heap.push({a.first + b.first, parent});
        }
        int deepest = 0;
        for (size_t s = 0; s < f.size(); s++) {
            if (leaf[s] < 0)
                continue;
            int depth = 0;
            for (int at = leaf[s]; nodes[(size_t)at].parent >= 0; at = nodes[(size_t)at].parent)
                depth++;
            len[s] = (uint8_t)std::min(depth, 255);
            deepest = std::max(deepest, depth);
        }
        if (deepest <= maxlen)
            return len;
        for (uint64_t &w : f)
            if (w > 0)
                w = (w + 1) / 2;
    }
}

/* The canonical codes of the lengths, bit-reversed for writing. */
std::vector<uint32_t> ToolCodes(const std::vector<uint8_t> &len)
{
    int count[16] = {};
    for (uint8_t l : len)
        count[l]++;
    count[0] = 0;
    uint32_t next[16] = {};
    for (int bits = 1, code = 0; bits < 16; bits++) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = (uint32_t)code;
    }
    std::vector<uint32_t> codes(len.size(), 0);
    for (size_t s = 0; s < len.size(); s++) {
        if (len[s] == 0)
            continue;
        uint32_t c = next[len[s]]++, r = 0;
        for (int i = 0; i < len[s]; i++)
            r |= ((c >> i) & 1u) << (len[s] - 1 - i);
        codes[s] = r;
    }
    return codes;
}

/* Stored blocks of at most 65535 bytes each holding data, the last one
   final when final; starts and ends on a byte boundary. */
void ToolStoredBlocks(const unsigned char *data, size_t n, bool final, std::vector<unsigned char> *out)
{
    size_t at = 0;
    do {
        size_t len = std::min<size_t>(n - at, 65535);
        bool last = at + len == n;
        out->push_back((unsigned char)(final && last ? 1 : 0)); /* BFINAL, BTYPE 00, then the pad */
        for (unsigned v : {(unsigned)len, (unsigned)(~len & 0xFFFF)}) {
            out->push_back((unsigned char)(v & 0xFF));
            out->push_back((unsigned char)(v >> 8));
        }
        out->insert(out->end(), data + at, data + at + len);
        at += len;
    } while (at < n);
}

/* The bytes stored blocks take for n bytes of data. */
uint64_t ToolStoredSize(size_t n)
{
    uint64_t blocks = n == 0 ? 1 : (n + 65534) / 65535;
    return (uint64_t)n + 5 * blocks;
}

/* The length codes 257 to 285: the least match length each codes, and
   the extra bits that follow it (RFC 1951, 3.2.5). */
constexpr uint16_t LENGTH_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
/* The shortest and the longest match deflate codes. */
constexpr size_t MATCH_MIN = 3, MATCH_MAX = 258;

/* The length code (0 to 28) of each match length. */
constexpr std::array<uint8_t, MATCH_MAX + 1> LENGTH_CODE = [] {
    std::array<uint8_t, MATCH_MAX + 1> t{};
    for (size_t length = MATCH_MIN, code = 0; length <= MATCH_MAX; length++) {
        while (code < 28 && LENGTH_BASE[code + 1] <= length)
            code++;
        t[length] = (uint8_t)code;
    }
    return t;
}();

/* A match of distance 1: the bytes [at, at + length) of the data repeat
   the one before them. */
struct ToolMatch {
    size_t at;
    size_t length;
};

/* Appends one block of dynamic codes: freq counts the literal/length
   symbols, the end of block among them; extra is the bits the symbols
   carry beside their codes. The symbols are the n bytes of data as
   literals, but for the matches given (in order, none when null). Where
   stored blocks of the data would take no more room, those instead. */
void ToolDynamicBlock(const unsigned char *data, size_t n, const std::vector<ToolMatch> *matches,
                      const std::vector<uint32_t> &freq, uint64_t extra, bool final, std::vector<unsigned char> *out)
{
    std::vector<uint8_t> lit = ToolLengths(freq, 15);
    std::vector<uint32_t> litCode = ToolCodes(lit);
    /* The literal/length codes up to the last one used; then one
       distance code of one bit, for distance 1 (or never used). */
    size_t used = freq.size();
    while (used > 257 && lit[used - 1] == 0)
        used--;
    std::vector<uint8_t> lengths(lit.begin(), lit.begin() + (ptrdiff_t)used);
    lengths.push_back(1);

    /* The lengths themselves, coded with the code-length alphabet (values
       0 to 15 as they stand), whose own lengths are at most 7 bits. */
    std::vector<uint32_t> clFreq(19, 0);
    for (uint8_t l : lengths)
        clFreq[l]++;
    std::vector<uint8_t> cl = ToolLengths(clFreq, 7);
    std::vector<uint32_t> clCode = ToolCodes(cl);
    static const int ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    int hclen = 19;
    while (hclen > 4 && cl[(size_t)ORDER[hclen - 1]] == 0)
        hclen--;

    /* The block's size in bits, to weigh it against stored blocks, which
       end on a byte boundary by themselves. */
    uint64_t size = 3 + 5 + 5 + 4 + 3 * (uint64_t)hclen + extra;
    for (uint8_t l : lengths)
        size += cl[l];
    for (size_t s = 0; s < freq.size(); s++)
        size += (uint64_t)freq[s] * lit[s];
    uint64_t bytes = final ? (size + 7) / 8 : (size + 3 + 7) / 8 + 4;
    if (ToolStoredSize(n) <= bytes) {
        ToolStoredBlocks(data, n, final, out);
        return;
    }

    ToolBits bits(out, (size_t)bytes);
    bits.Put(final ? 1 : 0, 1);
    bits.Put(2, 2);            /* dynamic Huffman codes */
    bits.Put((uint32_t)(used - 257), 5); /* HLIT */
    bits.Put(1 - 1, 5);        /* HDIST */
    bits.Put((uint32_t)(hclen - 4), 4);
    for (int i = 0; i < hclen; i++)
        bits.Put(cl[(size_t)ORDER[i]], 3);
    for (uint8_t l : lengths)
        bits.Put(clCode[l], cl[l]);
    /* Each symbol's whole pattern: a match's length code, its extra bits
       and the distance code 0 (distance 1) in one. */
    struct Pattern {
        uint32_t value;
        int bits;
    };
    std::vector<Pattern> pattern(256 + MATCH_MAX + 1, Pattern{0, 0});
    for (size_t s = 0; s < 256; s++)
        pattern[s] = {litCode[s], lit[s]};
    for (size_t run = MATCH_MIN; matches && run <= MATCH_MAX; run++) {
        size_t c = 257 + LENGTH_CODE[run];
        if (c < used)
            pattern[256 + run] = {litCode[c] | (uint32_t)(run - LENGTH_BASE[c - 257]) << lit[c],
                                  lit[c] + LENGTH_EXTRA[c - 257] + 1};
    }
    const Pattern *p = pattern.data();
    size_t i = 0;
    if (matches)
        for (const ToolMatch &m : *matches) {
            for (; i < m.at; i++)
                bits.Put(p[data[i]].value, p[data[i]].bits);
            bits.Put(p[256 + m.length].value, p[256 + m.length].bits);
            i += m.length;
        }
    for (; i < n; i++)
        bits.Put(p[data[i]].value, p[data[i]].bits);
    bits.Put(litCode[256], lit[256]);
    if (!final) {
        /* An empty stored block ends the slice on a byte boundary, as a
           full flush does, so that the next slice's blocks follow. */
        bits.Put(0, 1);
        bits.Put(0, 2);
        bits.Align();
        for (unsigned char c : {0x00, 0x00, 0xFF, 0xFF})
            out->push_back(c);
    } else {
        bits.Align();
    }
}

} // namespace

void ToolHuffmanBlock(const unsigned char *data, size_t n, bool final, std::vector<unsigned char> *out)
{
    /* Literal/length alphabet: the 256 byte values and the end of block. */
    std::vector<uint32_t> freq(257, 0);
    for (size_t i = 0; i < n; i++)
        freq[data[i]]++;
    freq[256] = 1;
    ToolDynamicBlock(data, n, nullptr, freq, 0, final, out);
}

void ToolRunsBlock(const unsigned char *data, size_t n, bool final, std::vector<unsigned char> *out)
{
    /* Every byte counted as a literal first, in four tables so that equal
       neighbours do not wait on each other's count; a match takes its
       bytes back. */
    uint32_t t[4][256] = {};
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        t[0][data[i]]++;
        t[1][data[i + 1]]++;
        t[2][data[i + 2]]++;
        t[3][data[i + 3]]++;
    }
    for (; i < n; i++)
        t[0][data[i]]++;
    std::vector<uint32_t> freq(286, 0);
    for (size_t b = 0; b < 256; b++)
        freq[b] = t[0][b] + t[1][b] + t[2][b] + t[3][b];
    /* Greedy, as zlib's run-length strategy: a byte that repeats the one
       before starts a match as long as the repeat goes on, up to the
       longest, where it is at least the shortest. A repeat too short for
       a match leaves literals, and no match starts within it. */
    std::vector<ToolMatch> matches;
    uint64_t extra = 0;
    for (i = 1; i < n;) {
        const unsigned char last = data[i - 1];
        if (data[i] != last) {
            i++;
            continue;
        }
        const size_t most = i + std::min(MATCH_MAX, n - i);
        size_t end = i + 1;
        while (end < most && data[end] == last)
            end++;
        const size_t run = end - i;
        if (run >= MATCH_MIN) {
            int code = LENGTH_CODE[run];
            freq[last] -= (uint32_t)run;
            freq[257 + (size_t)code]++;
            extra += LENGTH_EXTRA[code] + 1u; /* and the distance's one bit */
            matches.push_back({i, run});
        }
        i = end;
    }
    freq[256] = 1;
    ToolDynamicBlock(data, n, &matches, freq, extra, final, out);
}
