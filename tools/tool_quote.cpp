/*
 * skorvane-tool's names in messages: a file name is shown with its control
 * bytes escaped, so that one message stays one line whatever the name, and
 * the report of a picture that could not be written, with its reason.
 */
#include <cstdio>
#include <string>

#include "resources/texts.h"
#include "tools/tool.h"
#include "tools/tool_out.h"

std::string ToolQuote(const std::string &name)
{
    std::string shown;
    shown.reserve(name.size());
    for (unsigned char c : name) {
        if (c >= 0x20 && c != 0x7F) {
            shown += (char)c;
            continue;
        }
        char esc[5];
        if (c == '\n')
            snprintf(esc, sizeof esc, "\\n");
        else if (c == '\t')
            snprintf(esc, sizeof esc, "\\t");
        else if (c == '\r')
            snprintf(esc, sizeof esc, "\\r");
        else
            snprintf(esc, sizeof esc, "\\%03o", c);
        shown += esc;
    }
    return shown;
}

void ToolCannotWrite(const char *out, int reason)
{
    if (reason == TOOL_OUT_NOMEMORY) {
        ToolMessage(IDMSG_NOMEMORY, "");
        return;
    }
    fprintf(stderr, "%s: cannot write the picture: %s\n", ToolQuote(out).c_str(), ToolOutReason(reason));
}
