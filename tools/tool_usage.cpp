/*
 * skorvane-tool's usage text, for --help and for a command line that does
 * not parse.
 */
#include <cstdio>

#include "tools/tool.h"

// Prints the usage lines of every verb and returns code unchanged, so a caller can end with return
// ToolUsage(false, TOOL_USAGE) in one step, as thumbnail does when it gets other than two
// operands.
int ToolUsage(bool toStdout, int code)
{
    // With toStdout true the text goes to standard output, otherwise to standard error.
    fputs("usage: skorvane-tool info FILE\n"
          "       skorvane-tool render FILE OUT.png [--colors N] [--slope P/L]\n"
          "                            [--intercept P/L] [--invert] ... [--jobs N]\n"
          "       skorvane-tool render FILE OUT.png --levels auto [--jobs N]\n"
          "       skorvane-tool render --out-dir DIR [options] [--jobs N]\n"
          "                            [--files-from LIST [-0|--null]] [FILE...]\n"
          "       skorvane-tool thumbnail [--size N] [--levels auto|minmax]\n"
          "                            [--jobs N] FILE OUT.png\n"
          "       skorvane-tool mips FILE NAME     (sample file goes to $IMDIR)\n"
          "       skorvane-tool --help | --version\n",
          toStdout ? stdout : stderr);
    return code;
}
