/*
 * Fuzz target: arbitrary bytes through the hand-written deflate blocks and
 * back through zlib's inflate, which must give the same bytes. The first
 * byte chooses whether the data goes as one final block or is cut (where
 * the second byte says) into a non-final block followed by a final one, as
 * the PNG writer's slices go, and which blocks code runs as matches.
 */
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>
#include <zlib.h>

#include "tools/tool.h"

namespace {

/* The bytes a raw deflate stream decodes to, or false when zlib refuses it
   or it does not end in a final block. */
bool HuffmanFuzzInflate(const std::vector<unsigned char> &in, size_t expect, std::vector<unsigned char> *out)
{
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        abort();
    out->resize(expect + 1);
    z.next_in = const_cast<unsigned char *>(in.data());
    z.avail_in = (uInt)in.size();
    z.next_out = out->data();
    z.avail_out = (uInt)out->size();
    int rc = inflate(&z, Z_FINISH);
    out->resize(out->size() - z.avail_out);
    inflateEnd(&z);
    return rc == Z_STREAM_END && z.avail_in == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    bool cut = data[0] & 1;
    const unsigned char *body = data + 2;
    size_t n = size - 2;
    size_t at = cut ? n * data[1] / 255 : 0;
    /* Bits 1 and 2: each block with runs coded as matches. */
    auto block = [&](const unsigned char *p, size_t len, bool final, bool runs, std::vector<unsigned char> *out) {
        if (runs)
            ToolRunsBlock(p, len, final, out);
        else
            ToolHuffmanBlock(p, len, final, out);
    };
    std::vector<unsigned char> stream;
    if (cut)
        block(body, at, false, data[0] & 2, &stream);
    block(body + at, n - at, true, data[0] & 4, &stream);
    std::vector<unsigned char> back;
    if (!HuffmanFuzzInflate(stream, n, &back) || back.size() != n ||
        !std::equal(back.begin(), back.end(), body))
        abort();
    return 0;
}
