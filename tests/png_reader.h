/*
 * Reading back the greyscale PNG files skorvane-tool writes, with libpng's
 * own reader: every pel's grey, rows top first.
 */
#ifndef SKORVANE_TEST_PNG_READER_H
#define SKORVANE_TEST_PNG_READER_H

#include <png.h>

#include <string>
#include <vector>

namespace fixture {

/* The greys of the PNG at path, with its size in *w and *h (outputs);
   empty when it cannot be read. A colour picture gives its green channel,
   untouched (the grey of a pel whose three channels are equal). */
inline std::vector<unsigned char> ReadPng(const std::string &path, unsigned *w, unsigned *h)
{
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str()))
        return {};
    bool colour = (img.format & PNG_FORMAT_FLAG_COLOR) != 0;
    img.format = colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    std::vector<unsigned char> px(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr))
        return {};
    *w = img.width;
    *h = img.height;
    if (colour) {
        for (size_t i = 0; i < (size_t)img.width * img.height; i++)
            px[i] = px[3 * i + 1];
        px.resize((size_t)img.width * img.height);
    }
    return px;
}

} // namespace fixture

#endif
