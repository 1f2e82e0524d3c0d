#include "Host/Video/PngFile.h"

#include <png.h>
#include <stdio.h>

int PngWrite(const char* pPath, const uint8_t* pRgba, int width, int height)
{
    if (pPath == nullptr || pRgba == nullptr || width <= 0 || height <= 0)
        return 0;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)width;
    image.height = (png_uint_32)height;
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, pPath, 0, pRgba, width * 4, nullptr))
    {
        fprintf(stderr, "png: cannot write %s: %s\n", pPath, image.message);
        return 0;
    }
    return 1;
}

int PngRead(const char* pPath, std::vector<uint8_t>* pRgba, int* pWidth, int* pHeight)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, pPath))
        return 0;
    image.format = PNG_FORMAT_RGBA;
    if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384)
    {
        png_image_free(&image);
        return 0;
    }
    pRgba->resize((size_t)PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pRgba->data(), 0, nullptr))
    {
        png_image_free(&image);
        return 0;
    }
    *pWidth = (int)image.width;
    *pHeight = (int)image.height;
    return 1;
}
