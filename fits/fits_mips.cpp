/*
 * The MIPS export: the header blocks of a file, and its samples as native
 * doubles, written from one opening of the file.
 */
#include "fits/fits_internal.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

/* Copies the first n FITS bytes of the file in to out. */
bool FitsCopyBytes(const FitsFile *in, FILE *out, uint32_t n)
{
    unsigned char block[FITS_BLOCK];
    for (uint32_t at = 0; at < n;) {
        size_t want = n - at < sizeof block ? n - at : sizeof block;
        if (FitsReadAt(in, block, want, at) != want)
            return false;
        if (fwrite(block, 1, want, out) != want)
            return false;
        at += (uint32_t)want;
    }
    return true;
}

} // namespace

int16_t FitsFits2Mips(FITSHEADER *hdr, const char *name)
{
    /* The header copy and the samples come from this one opened file. */
    FitsFile in;
    if (!FitsOpenFile(hdr->FileName, FITS_GZ_FORWARD, &in))
        return 0;

    char headerName[PATH_MAX];
    char pixName[PATH_MAX];
    const char *dir = getenv("IMDIR");
    /* An empty setting counts as none: it must not aim at the root. */
    if (dir == nullptr || dir[0] == '\0') {
        FitsCloseFile(&in);
        return 0;
    }
    size_t dirLen = strlen(dir);
    if (dir[dirLen - 1] == '/' || dir[dirLen - 1] == '\\')
        dirLen--;
    /* A name cut to fit would be another file: refuse it instead. */
    int hn = snprintf(headerName, sizeof headerName, "%s.mh", name);
    int pn = snprintf(pixName, sizeof pixName, "%.*s/%s.pix", (int)dirLen, dir, name);
    if (hn < 0 || (size_t)hn >= sizeof headerName || pn < 0 || (size_t)pn >= sizeof pixName) {
        FitsCloseFile(&in);
        return 0;
    }

    FILE *mh = fopen(headerName, "w");
    if (mh == nullptr) {
        FitsCloseFile(&in);
        return 0;
    }
    FILE *pix = fopen(pixName, "wb");
    if (pix == nullptr) {
        FitsCloseFile(&in);
        fclose(mh);
        return 0;
    }

    bool copied = FitsCopyBytes(&in, mh, hdr->HeaderSize);
    copied = (fclose(mh) == 0) && copied;
    if (!copied) {
        FitsCloseFile(&in);
        fclose(pix);
        return 0;
    }

    double *buf;
    if (!FitsAllocImage(hdr, &buf)) {
        FitsCloseFile(&in);
        fclose(pix);
        return 0;
    }
    bool read = FitsReadSamples(&in, hdr, buf);
    FitsCloseFile(&in);
    if (!read) {
        FitsFreeImage(hdr, buf);
        fclose(pix);
        return 0;
    }
    size_t count = (size_t)FitsSampleCount(hdr);
    bool written = fwrite(buf, sizeof(double), count, pix) == count;
    FitsFreeImage(hdr, buf);
    written = (fclose(pix) == 0) && written;
    return written ? 1 : 0;
}
