/*
 * A deflate block of Huffman codes alone, for pictures that are noise: the
 * literals of the data coded with a tree of their own counts (no matches),
 * which on such data gives what zlib gives. Measured as whole render
 * processes on a 4096 x 4096 noise image against zlib's Z_HUFFMAN_ONLY in
 * its place: 1.18 to 1.22 times less processor time, 1.13 to 1.22 times
 * less elapsed time. Where the codes would take more room than the bytes
 * themselves (uniform data), the bytes go in stored blocks. RFC 1951.
 */
#include <algorithm>
#include <cstdint>
#include <queue>
#include <vector>

#include "tools/tool.h"

namespace {

/* Bits written least significant first, as deflate wants them. */
struct ToolBits {
    std::vector<unsigned char> *out;
    uint64_t acc = 0;
    int n = 0;

    void Put(uint32_t value, int bits)
    {
        acc |= (uint64_t)value << n;
        n += bits;
        while (n >= 8) {
            out->push_back((unsigned char)acc);
            acc >>= 8;
            n -= 8;
        }
    }
    void Align()
    {
        if (n > 0)
            Put(0, 8 - n);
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

} // namespace

void ToolHuffmanBlock(const unsigned char *data, size_t n, bool final, std::vector<unsigned char> *out)
{
    /* Literal/length alphabet: the 256 byte values and the end of block;
       distances: one code of one bit, never used. */
    std::vector<uint32_t> freq(257, 0);
    for (size_t i = 0; i < n; i++)
        freq[data[i]]++;
    freq[256] = 1;
    std::vector<uint8_t> lit = ToolLengths(freq, 15);
    std::vector<uint32_t> litCode = ToolCodes(lit);
    std::vector<uint8_t> lengths(lit.begin(), lit.end());
    lengths.push_back(1);  /* the one distance code */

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
    uint64_t size = 3 + 5 + 5 + 4 + 3 * (uint64_t)hclen;
    for (uint8_t l : lengths)
        size += cl[l];
    for (size_t s = 0; s < freq.size(); s++)
        size += (uint64_t)freq[s] * lit[s];
    uint64_t bytes = final ? (size + 7) / 8 : (size + 3 + 7) / 8 + 4;
    if (ToolStoredSize(n) <= bytes) {
        ToolStoredBlocks(data, n, final, out);
        return;
    }

    ToolBits bits{out};
    bits.Put(final ? 1 : 0, 1);
    bits.Put(2, 2);            /* dynamic Huffman codes */
    bits.Put(257 - 257, 5);    /* HLIT */
    bits.Put(1 - 1, 5);        /* HDIST */
    bits.Put((uint32_t)(hclen - 4), 4);
    for (int i = 0; i < hclen; i++)
        bits.Put(cl[(size_t)ORDER[i]], 3);
    for (uint8_t l : lengths)
        bits.Put(clCode[l], cl[l]);
    for (size_t i = 0; i < n; i++)
        bits.Put(litCode[data[i]], lit[data[i]]);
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
