/*
 * skorvane-tool's one reader of command lines: every verb's options, with
 * getopt_long's rules (options anywhere among the operands, "--opt=value"
 * or "--opt value", "--" ends the options).
 */
#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "palette/palette.h"
#include "tools/tool.h"

namespace {

// Long-option codes start at 256 so that none can equal a short option's character or the code 1
// that getopt_long returns for an operand.
enum { OPT_COLORS = 256, OPT_SLOPE, OPT_INTERCEPT, OPT_INVERT, OPT_OUTDIR, OPT_FILESFROM, OPT_NULL, OPT_JOBS, OPT_SIZE, OPT_LEVELS };

/* Each option and the verb options it belongs to. */
struct ToolOptionInfo {
    option opt;
    // The TOOL_OPT_ bit a verb must allow for this option to be recognised at all.
    unsigned group;
};

// An option whose group the verb does not allow never reaches getopt_long's table, so getopt_long
// treats it as unknown and the parse fails with the usage.
const ToolOptionInfo TOOL_OPTIONS[] = {
    {{"colors", required_argument, nullptr, OPT_COLORS}, TOOL_OPT_PALETTE},
    {{"slope", required_argument, nullptr, OPT_SLOPE}, TOOL_OPT_PALETTE},
    {{"intercept", required_argument, nullptr, OPT_INTERCEPT}, TOOL_OPT_PALETTE},
    {{"invert", no_argument, nullptr, OPT_INVERT}, TOOL_OPT_PALETTE},
    {{"out-dir", required_argument, nullptr, OPT_OUTDIR}, TOOL_OPT_MANY},
    {{"files-from", required_argument, nullptr, OPT_FILESFROM}, TOOL_OPT_MANY},
    {{"null", no_argument, nullptr, OPT_NULL}, TOOL_OPT_MANY},
    {{"jobs", required_argument, nullptr, OPT_JOBS}, TOOL_OPT_JOBS},
    {{"size", required_argument, nullptr, OPT_SIZE}, TOOL_OPT_SIZE},
    {{"levels", required_argument, nullptr, OPT_LEVELS}, TOOL_OPT_LEVELS},
};

/* A whole number from lo to hi, the entire text. */
bool ToolNumber(const char *text, long lo, long hi, long *out)
{
    char *end;
    // errno is cleared first because strtol sets it only on overflow, so a value left over from
    // earlier would refuse a good number.
    errno = 0;
    long n = strtol(text, &end, 10);
    // Empty text, trailing characters ("12x" stops at 'x'), overflow or a value outside lo..hi all
    // fail, and *out is then left untouched.
    if (end == text || *end != '\0' || errno == ERANGE || n < lo || n > hi)
        return false;
    *out = n;
    return true;
}

/* Parses "P/L", two whole numbers from 0 to 65535, into a slider state
   word. */
bool ToolState(const char *text, MPARAM *state)
{
    // The first slash splits the text, so a second slash falls into the length's text and fails
    // ToolNumber there.
    const char *slash = strchr(text, '/');
    if (slash == nullptr || slash == text)
        return false;
    std::string p(text, (size_t)(slash - text));
    long pels, length;
    // strtol accepts a leading sign, so signs are refused here: "+5/7" or "-0/3" would otherwise
    // parse.
    if (p[0] == '-' || p[0] == '+' || slash[1] == '-' || slash[1] == '+' ||
        !ToolNumber(p.c_str(), 0, 65535, &pels) || !ToolNumber(slash + 1, 0, 65535, &length))
        return false;
    *state = MPFROM2SHORT(pels, length);
    return true;
}

} // namespace

int ToolParseArgs(int argc, char **argv, unsigned allowed, ToolArgs *args)
{
    std::vector<option> table;
    for (const ToolOptionInfo &o : TOOL_OPTIONS)
        if (o.group & allowed)
            table.push_back(o.opt);
    bool many = (allowed & TOOL_OPT_MANY) != 0;
    // getopt_long needs an all-zero entry to find the end of the table.
    table.push_back({nullptr, 0, nullptr, 0});
    // -0 is offered as a short option only to verbs that take many files.
    const char *shortOptions = many ? "-0" : "-";

    /* "-" first in the short options: operands come back in their place
       among the options, as code 1. optind 0 starts getopt afresh. */
    optind = 0;
    // With getopt's own messages off, an unknown option or a missing value comes back as '?', goes
    // to default and ends in the usage.
    opterr = 0;
    int c;
    bool ok = true;
    // The loop stops at the first bad option, so values already stored from it never matter: the
    // result is TOOL_USAGE.
    while (ok && (c = getopt_long(argc, argv, shortOptions, table.data(), nullptr)) != -1) {
        long n = 0;
        ToolAction a{};
        args->paletteGiven |= c == OPT_COLORS || c == OPT_SLOPE || c == OPT_INTERCEPT || c == OPT_INVERT;
        switch (c) {
        case 1:
            args->operands.push_back(optarg);
            break;
        case OPT_COLORS:
            // When the number is refused, n stays 0, but ok is false and the parse fails.
            ok = ToolNumber(optarg, 1, PAL_MAXCOLORS, &n);
            args->colours = (ULONG)n;
            break;
        case OPT_SLOPE:
        case OPT_INTERCEPT:
            a.what = c == OPT_SLOPE ? ToolAction::SLOPE : ToolAction::INTERCEPT;
            ok = ToolState(optarg, &a.state);
            args->actions.push_back(a);
            break;
        case OPT_INVERT:
            a.what = ToolAction::INVERT;
            args->actions.push_back(a);
            break;
        case OPT_OUTDIR:
            args->outDir = optarg;
            ok = !args->outDir.empty();
            break;
        case OPT_FILESFROM:
            args->filesFrom = optarg;
            ok = !args->filesFrom.empty();
            break;
        case '0':
        case OPT_NULL:
            args->nul = true;
            break;
        case OPT_JOBS:
            ok = ToolNumber(optarg, 1, 1024, &n);
            args->jobs = (unsigned)n;
            break;
        case OPT_SIZE:
            ok = ToolNumber(optarg, 1, 65535, &n);
            args->size = (unsigned)n;
            break;
        case OPT_LEVELS:
            ok = strcmp(optarg, "auto") == 0 || strcmp(optarg, "minmax") == 0;
            // Any word other than "auto" or "minmax" makes ok false; only these two are accepted.
            args->levels = strcmp(optarg, "auto") == 0 ? TOOL_LEVELS_AUTO : TOOL_LEVELS_MINMAX;
            break;
        default:
            ok = false;
            break;
        }
    }
    /* What follows "--" is operands, every word. */
    for (; ok && optind < argc; optind++)
        args->operands.push_back(argv[optind]);
    // The usage goes to stderr, and the verb exits with TOOL_USAGE (2).
    return ok ? TOOL_OK : ToolUsage(false, TOOL_USAGE);
}
