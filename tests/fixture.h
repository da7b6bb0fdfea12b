/*
 * Small FITS files made byte by byte by the tests: cards padded to 80
 * characters, a header padded to 2880 bytes, big-endian samples, and a
 * temporary directory that cleans up after itself.
 */
#ifndef SKORVANE_TEST_FIXTURE_H
#define SKORVANE_TEST_FIXTURE_H

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fixture {

/* "KEY     = value" padded with blanks to one 80-character card; the value
   is right-justified to column 30 as FITS writers do. */
inline std::string Card(const std::string &key, const std::string &value)
{
    std::string k = key;
    k.resize(8, ' ');
    std::string v = value;
    if (v.size() < 20)
        v = std::string(20 - v.size(), ' ') + v;
    std::string c = k + "= " + v;
    c.resize(80, ' ');
    return c;
}

/* A card whose text is taken as it is, padded to 80. */
inline std::string Raw(const std::string &text)
{
    std::string c = text;
    c.resize(80, ' ');
    return c;
}

/* The cards, an END card, blanks up to the next 2880-byte boundary. */
inline std::string Header(const std::vector<std::string> &cards)
{
    std::string h;
    for (const auto &c : cards)
        h += c;
    h += Raw("END");
    h.resize((h.size() + 2879) / 2880 * 2880, ' ');
    return h;
}

/* The usual primary header of an image of the given shape. */
inline std::string ImageHeader(int bitpix, std::vector<int> axes, std::vector<std::string> extra = {})
{
    std::vector<std::string> cards = {Card("SIMPLE", "T"), Card("BITPIX", std::to_string(bitpix)),
                                      Card("NAXIS", std::to_string(axes.size()))};
    for (size_t i = 0; i < axes.size(); i++)
        cards.push_back(Card("NAXIS" + std::to_string(i + 1), std::to_string(axes[i])));
    cards.insert(cards.end(), extra.begin(), extra.end());
    return Header(cards);
}

inline void Put(std::string &out, uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; i--)
        out += (char)((v >> (8 * i)) & 0xFF);
}

/* Samples as the file holds them, big-endian, in the given BITPIX. */
inline std::string Samples(int bitpix, const std::vector<double> &values)
{
    std::string out;
    for (double v : values) {
        switch (bitpix) {
        case 8: Put(out, (uint8_t)v, 1); break;
        case 16: Put(out, (uint16_t)(int16_t)v, 2); break;
        case 32: Put(out, (uint32_t)(int32_t)v, 4); break;
        case -32: {
            float f = (float)v;
            uint32_t u;
            memcpy(&u, &f, 4);
            Put(out, u, 4);
            break;
        }
        }
    }
    return out;
}

/* Pads data to whole 2880-byte blocks with zeros, as FITS files are. */
inline std::string Padded(std::string data)
{
    data.resize((data.size() + 2879) / 2880 * 2880, '\0');
    return data;
}

class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "skorvane-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        path_ = mkdtemp(buf.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    /* Writes bytes to name in the directory and returns its path. */
    std::string Write(const std::string &name, const std::string &bytes) const
    {
        std::string p = (path_ / name).string();
        std::ofstream(p, std::ios::binary).write(bytes.data(), (std::streamsize)bytes.size());
        return p;
    }
    std::string Path(const std::string &name = "") const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace fixture

#endif
