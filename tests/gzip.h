/*
 * gzip streams made by the tests with zlib's deflate, for the readers of
 * compressed FITS files.
 */
#ifndef SKORVANE_TEST_GZIP_H
#define SKORVANE_TEST_GZIP_H

#include <zlib.h>

#include <string>

namespace fixture {

/* One gzip member holding data (zlib's own gzip wrapper, CRC and length
   included); with cut, the deflate stream is flushed to a byte boundary
   after the first cut bytes and *at (output) says how many compressed
   bytes hold exactly those. */
inline std::string Gzip(const std::string &data, size_t cut = 0, size_t *at = nullptr)
{
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()) + 64, '\0');
    z.next_out = (Bytef *)out.data();
    z.avail_out = (uInt)out.size();
    z.next_in = (Bytef *)data.data();
    if (cut > 0) {
        z.avail_in = (uInt)cut;
        deflate(&z, Z_SYNC_FLUSH);
        *at = out.size() - z.avail_out;
    }
    z.avail_in = (uInt)(data.size() - cut);
    deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

/* The stream with the first byte of its CRC changed: it inflates, and
   its check fails at the end. */
inline std::string SpoiledCrc(std::string gz)
{
    gz[gz.size() - 8] ^= 0x01;
    return gz;
}

} // namespace fixture

#endif
