/*
 * Runs the fuzz target once over each file named on the command line (or
 * each file of each directory named), so that every input that once found
 * a fault stays a regression test of the ordinary build.
 */
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv)
{
    /* Every name is made absolute first: the target changes directory. */
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; i++) {
        std::filesystem::path arg = std::filesystem::absolute(argv[i]);
        if (std::filesystem::is_directory(arg)) {
            for (const auto &e : std::filesystem::directory_iterator(arg))
                if (e.path().extension() != ".md")
                    files.push_back(e.path());
        } else {
            files.push_back(arg);
        }
    }
    int runs = 0;
    for (const auto &p : files) {
        std::ifstream in(p, std::ios::binary);
        if (!in) {
            fprintf(stderr, "cannot read %s\n", p.c_str());
            return 1;
        }
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput((const uint8_t *)bytes.data(), bytes.size());
        runs++;
    }
    printf("replayed %d inputs\n", runs);
    return runs > 0 ? 0 : 1;
}
