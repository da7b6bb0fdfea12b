/*
 * Fuzz target: arbitrary bytes as a FITS file, through the whole loading
 * sequence and the MIPS export. Everything is written inside one private
 * temporary directory, which is also IMDIR.
 */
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

    static FITSHEADER hdr;
    memset(&hdr, 0, sizeof hdr);
    if (!FitsReadHeader(path.c_str(), &hdr))
        return 0;
    // Stay within the fuzzer's memory limit; larger sizes are refused or
    // allocated by the same code, only more slowly.
    if (FitsSampleCount(&hdr) > (1u << 22))
        return 0;
    double *image;
    if (FitsAllocImage(&hdr, &image)) {
        FitsReadImage(&hdr, image);
        FitsGetFitsLimits(&hdr, image);
        double v;
        FitsGetPixel(&hdr, image, (uint16_t)(hdr.NAXIS1 - 1), (uint16_t)(hdr.NAXIS2 - 1),
                     (uint16_t)(hdr.NAXIS3 - 1), &v);
        FitsFreeImage(&hdr, image);
    }
    FitsFits2Mips(&hdr, "out");
    return 0;
}
