/*
 * Fuzz target: arbitrary bytes as a FITS file, through the whole loading
 * sequence and the MIPS export, checking what the module promises on the
 * way (a refused header leaves the record as it was; an accepted one ends
 * on a block boundary with no buffer attached; a new buffer reads zero;
 * every sample read lies within the range found). Everything is written
 * inside one private temporary directory, which is also IMDIR.
 */
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "fits/fits.h"

namespace {

char fuzzDir[] = "/tmp/skorvane-fuzz-XXXXXX";

void RemoveFuzzDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(fuzzDir, ignored);
}

const char *FuzzDir()
{
    static bool made = [] {
        if (mkdtemp(fuzzDir) == nullptr || chdir(fuzzDir) != 0)
            abort();
        setenv("IMDIR", fuzzDir, 1);
        atexit(RemoveFuzzDir);
        return true;
    }();
    (void)made;
    return fuzzDir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = std::string(FuzzDir()) + "/input.fits";
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        abort();
    fwrite(data, 1, size, f);
    fclose(f);

    // The value extractor on every card of the input, as the reader sees it.
    for (size_t at = 0; at < size; at += 80) {
        char card[81];
        size_t n = size - at < 80 ? size - at : 80;
        memcpy(card, data + at, n);
        card[n] = '\0';
        FitsReadFitsValue(card);
    }

    // A refused header leaves the record exactly as it was: a record full
    // of another file's values (and a buffer pointer never followed).
    static FITSHEADER before, hdr;
    memset(&before, 0x5A, sizeof before);
    before.FileName[sizeof before.FileName - 1] = '\0';
    hdr = before;
    if (!FitsReadHeader(path.c_str(), &hdr)) {
        if (memcmp(&hdr, &before, sizeof hdr) != 0 || FitsRefusal()[0] == '\0')
            abort();
        return 0;
    }
    if (hdr.HeaderSize % 2880 != 0 || hdr.HeaderSize == 0 || hdr.pImage != nullptr || FitsRefusal()[0] != '\0')
        abort();

    // The rest from an empty record, as the tool reads every file.
    memset(&hdr, 0, sizeof hdr);
    if (!FitsReadHeader(path.c_str(), &hdr))
        abort();  // the same bytes, the same answer
    if (!(hdr.BITPIX == 0 || hdr.BITPIX == 8 || hdr.BITPIX == 16 || hdr.BITPIX == 32 || hdr.BITPIX == -32))
        abort();
    if (hdr.NAXIS != 0 && (hdr.NAXIS1 < 1 || hdr.NAXIS2 < 1 || hdr.NAXIS3 < 1))
        abort();
    // Images of up to 256 Ki samples (2 MiB), so that a run tries a thousand
    // inputs a second; larger ones are refused or loaded by the same code,
    // only more slowly (reading and scanning cut into parts have tests of
    // their own, with every thread count).
    uint64_t count = FitsSampleCount(&hdr);
    if (count > (1u << 18))
        return 0;
    double *image;
    if (FitsAllocImage(&hdr, &image)) {
        if (hdr.pImage != image)
            abort();
        for (uint64_t i = 0; i < count; i++)
            if (image[i] != 0.0)
                abort();  // zero-filled, kept buffer or not
        FitsReadImage(&hdr, image);
        FitsGetFitsLimits(&hdr, image);
        // Every sample lies within the range, or is not a number.
        for (uint64_t i = 0; i < count; i++)
            if (!std::isnan(image[i]) && (image[i] < hdr.Min || image[i] > hdr.Max))
                abort();
        double v = -1;
        if (FitsGetPixel(&hdr, image, hdr.NAXIS1, 0, 0, &v) != 0 || v != -1)
            abort();  // one past the row is refused, the value untouched
        FitsGetPixel(&hdr, image, (uint16_t)(hdr.NAXIS1 - 1), (uint16_t)(hdr.NAXIS2 - 1),
                     (uint16_t)(hdr.NAXIS3 - 1), &v);
        FitsFreeImage(&hdr, image);
        if (hdr.pImage != nullptr)
            abort();
    }
    // The export writes every sample again: kept to small images, so that
    // a run spends its time on the reader, not on writing files.
    if (count <= (1u << 16))
        FitsFits2Mips(&hdr, "out");
    return 0;
}
