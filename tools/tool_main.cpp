/*
 * skorvane-tool's entry: picks the verb and prints the usage.
 */
#include <cstdio>
#include <cstring>

#include "resources/texts.h"
#include "tools/tool.h"

int main(int argc, char **argv)
{
    PlatformSetResources(&TextResources);
    if (argc >= 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0))
        return ToolUsage(true, TOOL_OK);
    if (argc >= 2 && strcmp(argv[1], "info") == 0)
        return ToolInfo(argc - 1, argv + 1);
    if (argc >= 2 && strcmp(argv[1], "mips") == 0)
        return ToolMips(argc - 1, argv + 1);
    if (argc >= 2 && strcmp(argv[1], "render") == 0)
        return ToolRender(argc - 1, argv + 1);
    if (argc >= 2 && strcmp(argv[1], "thumbnail") == 0)
        return ToolThumbnail(argc - 1, argv + 1);
    return ToolUsage(false, TOOL_USAGE);
}
