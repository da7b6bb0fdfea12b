/*
 * render --out-dir's names: each file's picture is DIR/NAME.png after the
 * file's last component; two files that would give one picture stop the
 * run before it starts, and a picture that would replace one of the files
 * to be read refuses that file.
 */
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/tool.h"
#include "tools/tool_many.h"
#include "tools/tool_out.h"

std::string ToolPictureName(const std::string &file)
{
    size_t slash = file.find_last_of('/');
    std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
    size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        base.resize(dot);
    return base + ".png";
}

bool ToolPlan(const std::string &outDir, const std::vector<std::string> &files, std::vector<std::string> *outs,
              std::vector<char> *refused)
{
    std::map<std::string, size_t> byName;
    std::set<std::pair<dev_t, ino_t>> inputs;
    for (const std::string &f : files) {
        ToolFileId id = ToolIdentify(f.c_str());
        if (id.known)
            inputs.insert({id.dev, id.ino});
    }
    /* DIR/NAME, one slash between whatever DIR ends with. */
    std::string dir = outDir;
    if (dir.back() != '/')
        dir += '/';
    outs->clear();
    refused->assign(files.size(), 0);
    for (size_t i = 0; i < files.size(); i++) {
        std::string name = ToolPictureName(files[i]);
        auto [it, fresh] = byName.emplace(name, i);
        if (!fresh) {
            fprintf(stderr, "%s and %s would both be rendered to %s\n", ToolQuote(files[it->second]).c_str(),
                    ToolQuote(files[i]).c_str(), ToolQuote(name).c_str());
            return false;
        }
        outs->push_back(dir + name);
        ToolFileId out = ToolIdentify(outs->back().c_str());
        if (out.known && inputs.count({out.dev, out.ino})) {
            fprintf(stderr, "%s: cannot write the picture %s: it is one of the files to be read\n",
                    ToolQuote(files[i]).c_str(), ToolQuote(outs->back()).c_str());
            (*refused)[i] = 1;
        }
    }
    return true;
}
