/*
 * skorvane-tool: the viewer's FITS module and drawing, run without a window.
 * Each verb lives in a module of its own; they share one reader of the
 * command line, the viewer's loading sequence and its error texts.
 */
#ifndef SKORVANE_TOOL_H
#define SKORVANE_TOOL_H

#include <string>
#include <vector>

#include "fits/fits.h"
#include "platform/pmtypes.h"

/* Exit codes of every verb. */
enum {
    TOOL_OK = 0,
    TOOL_FAILED = 1,     /* refused header, no memory, export failed */
    TOOL_USAGE = 2,      /* the command line does not parse */
    TOOL_INCOMPLETE = 3  /* the data could not be read in full */
};

/* One palette action of render's options, in the order given. */
struct ToolAction {
    enum { INVERT, SLOPE, INTERCEPT } what;
    MPARAM state;  /* the slider's state word, for SLOPE and INTERCEPT */
};

/* The options a verb takes, as bits for ToolParseArgs. */
enum {
    TOOL_OPT_PALETTE = 1, /* --colors, --slope, --intercept, --invert */
    TOOL_OPT_MANY = 2,    /* --out-dir, --files-from, -0/--null */
    TOOL_OPT_JOBS = 4,    /* --jobs */
    TOOL_OPT_SIZE = 8,    /* --size */
    TOOL_OPT_LEVELS = 16  /* --levels */
};

/* --levels: how a picture's greys follow its samples. */
enum ToolLevelsMode {
    TOOL_LEVELS_UNSET,  /* not given: the verb's own default */
    TOOL_LEVELS_MINMAX, /* the viewer's ramp, from the smallest to the largest sample */
    TOOL_LEVELS_AUTO    /* black and white points from the image's own statistics */
};

/* What a command line asked for. */
struct ToolArgs {
    std::vector<std::string> operands;   /* in the order given */
    std::vector<ToolAction> actions;     /* palette actions, in order */
    ULONG colours = 64;                  /* --colors */
    bool paletteGiven = false;           /* any palette option at all */
    ToolLevelsMode levels = TOOL_LEVELS_UNSET; /* --levels */
    std::string outDir;                  /* --out-dir, or empty */
    std::string filesFrom;               /* --files-from, or empty */
    bool nul = false;                    /* -0, --null */
    unsigned jobs = 0;                   /* --jobs, 0 when not given */
    unsigned size = 256;                 /* --size */
};

/* Reads the options of a verb (argv[0] is the verb) into *args (output):
   options anywhere among the operands, "--opt value" or "--opt=value",
   "--" ends the options; only the options in allowed are taken. TOOL_OK,
   or TOOL_USAGE after the usage was printed. */
int ToolParseArgs(int argc, char **argv, unsigned allowed, ToolArgs *args);

/* Result of loading a file the viewer's way. */
enum ToolLoad { TOOL_LOAD_OK, TOOL_LOAD_REFUSED, TOOL_LOAD_NOMEMORY, TOOL_LOAD_INCOMPLETE };

/* Reads the header of file into *hdr (output), which must start empty;
   false, after the viewer's error text with the reason, when it is refused
   or lacks the cards of the image's size. */
bool ToolReadHeader(const char *file, FITSHEADER *hdr);

/* Whether the file holds enough of the data its header claims for the
   work of loading it all to follow its bytes: any image of up to
   TOOL_FREE_SAMPLES samples, a larger one when it holds a quarter
   (TOOL_HELD_SHARE) of its samples at least. False after the viewer's
   error text with the reason. */
const uint64_t TOOL_FREE_SAMPLES = 1u << 20;
const uint64_t TOOL_HELD_SHARE = 4;
bool ToolHoldsEnough(const char *file, const FITSHEADER *hdr);

/* Reads header, buffer, samples and range of file into *hdr and *image
   (outputs), printing the viewer's error text, with the reason after it,
   to stderr on failure. *hdr must start empty: a header that lacks the
   cards of the image's size is refused for it. */
ToolLoad ToolLoadFile(const char *file, FITSHEADER *hdr, double **image);

/* Prints the viewer's message id, then after, as one line on stderr. */
void ToolMessage(ULONG id, const char *after);

/* Writes the usage text to stream; returns code. */
int ToolUsage(bool toStdout, int code);

struct ToolFileId;

/* Writes a greyscale PNG of width x height, rows top first, compressed on
   the process's threads, to path as tool_out.h says an output is written
   ("-" standard output, a regular file replaced whole or not at all, a
   device written through), never over the file input (may be null). The
   bytes depend only on the picture, never on the threads. With inPlace,
   an existing regular file is rewritten in place instead (a thumbnail
   service's file: ToolOpenOutInPlace). 0, or the reason (ToolOutReason). */
int ToolWritePng(const char *path, uint32_t width, uint32_t height, const unsigned char *grey,
                 const ToolFileId *input = nullptr, bool inPlace = false);

/* Appends to out a deflate block coding n bytes of data with Huffman codes
   alone, ending on a byte boundary: the stream's last block when final,
   else followed by an empty stored block, as a full flush leaves it. Where
   stored blocks would take no more room, the data goes in those instead
   (the last of them final when final). */
void ToolHuffmanBlock(const unsigned char *data, size_t n, bool final, std::vector<unsigned char> *out);

/* The same with runs of a byte repeated (3 bytes or more) coded as matches
   of distance 1 within the data, as zlib's run-length strategy finds
   them. */
void ToolRunsBlock(const unsigned char *data, size_t n, bool final, std::vector<unsigned char> *out);

/* A name as a message shows it: control bytes as C escapes (\n, \t,
   \ooo), so that no name can break a message into lines or move the
   terminal's cursor; every other byte as it is. */
std::string ToolQuote(const std::string &name);

/* Reports a picture that could not be written, with the reason, on one
   line. */
void ToolCannotWrite(const char *out, int reason);

int ToolInfo(int argc, char **argv);
int ToolMips(int argc, char **argv);
int ToolRender(int argc, char **argv);
int ToolThumbnail(int argc, char **argv);

#endif
