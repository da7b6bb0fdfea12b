/*
 * Drawing: a loaded image's plane 0 in palette indices, one pel per
 * pixel, and a single square pixel.
 */
#include "fits/fits.h"

#include <algorithm>
#include <vector>

namespace {

/* The colour indices of n samples of a row, as FitsColourIndex gives
   them. */
void FitsIndexRow(const double *in, size_t n, double zero, double slope, LONG *out)
{
    for (size_t i = 0; i < n; i++)
        out[i] = FitsColourIndex(in[i], zero, slope);
}

LONG FitsClampLong(int64_t v)
{
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : (LONG)v;
}

} // namespace

int16_t FitsDrawPixel(HPS hps, const POINTL *centre, LONG size, LONG colour)
{
    LONG old = GpiQueryColor(hps);
    GpiSetColor(hps, colour);
    int64_t x = (int64_t)centre->x - size / 2, y = (int64_t)centre->y - size / 2;
    POINTL from = {FitsClampLong(x), FitsClampLong(y)};
    POINTL to = {FitsClampLong(x + size), FitsClampLong(y + size)};
    GpiMove(hps, &from);
    GpiBox(hps, DRO_FILL, &to, 0, 0);
    GpiSetColor(hps, old);
    return 1;
}

int16_t FitsDrawImage(HPS hps, FITSHEADER *hdr, double *buf, double zero, double slope, const POINTL *centre)
{
    const int64_t x0 = (int64_t)centre->x - hdr->NAXIS1 / 2;
    const int64_t y0 = (int64_t)centre->y - hdr->NAXIS2 / 2;
    if (hdr->NAXIS1 == 0 || hdr->NAXIS2 == 0)
        return 1;
    /* Every pixel is a box of side 1 in its own pel, so the order of the
       boxes does not change the picture: draw row by row, in the memory
       order of the buffer, and only the rows and columns that fall inside
       the picture. The presentation space ends as a pixel-by-pixel drawing
       leaves it: its colour unchanged, its position past the last pixel. */
    SIZEL ps = {0, 0};
    GpiQueryPS(hps, &ps);
    const int64_t i0 = std::max<int64_t>(0, -x0), i1 = std::min<int64_t>(hdr->NAXIS1, ps.cx - x0);
    const int64_t j0 = std::max<int64_t>(0, -y0), j1 = std::min<int64_t>(hdr->NAXIS2, ps.cy - y0);
    if (i0 < i1 && j0 < j1) {
        std::vector<LONG> row((size_t)(i1 - i0));
        /* Every pixel of the rows and columns drawn lies inside plane 0, so
           a fetch fails only for want of a buffer or of a plane. */
        const bool fetches = hdr->pImage != nullptr && hdr->NAXIS3 > 0;
        for (int64_t j = j0; j < j1; j++) {
            if (fetches)
                FitsIndexRow(buf + (size_t)j * hdr->NAXIS1 + i0, (size_t)(i1 - i0), zero, slope, row.data());
            else
                std::fill(row.begin(), row.end(), 0);
            POINTL at = {(LONG)(x0 + i0), (LONG)(y0 + j)};
            GpiDrawIndices(hps, &at, (LONG)(i1 - i0), 1, row.data());
        }
    }
    POINTL end = {FitsClampLong(x0 + hdr->NAXIS1), FitsClampLong(y0 + hdr->NAXIS2)};
    GpiMove(hps, &end);
    return 1;
}
