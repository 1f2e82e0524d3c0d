#include "Host/Video/PngFile.h"

#include <png.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int PngWrite(const char* pPath, const uint8_t* pRgba, int width, int height)
{
    if (pPath == nullptr || pRgba == nullptr || width <= 0 || height <= 0)
        return 0;
    // Only a plain file is replaced; a link is followed to the file it names.
    std::string target = pPath;
    struct stat info;
    if (stat(pPath, &info) == 0)
    {
        if (!S_ISREG(info.st_mode))
        {
            fprintf(stderr, "png: cannot write %s: not a plain file\n", pPath);
            return 0;
        }
        char resolved[PATH_MAX];
        if (realpath(pPath, resolved) != nullptr)
            target = resolved;
    }
    // The picture goes to a new file beside the target and replaces it only once it is whole: a
    // failed write leaves the target as it was.
    std::string temporary = target + ".XXXXXX";
    int fd = mkstemp(&temporary[0]);
    if (fd < 0)
    {
        fprintf(stderr, "png: cannot write %s: cannot make a file beside it: %s\n", pPath, strerror(errno));
        return 0;
    }
    FILE* pFile = fdopen(fd, "wb");
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)width;
    image.height = (png_uint_32)height;
    image.format = PNG_FORMAT_RGBA;
    const char* pWhy = nullptr;
    if (pFile == nullptr)
        pWhy = strerror(errno);
    else if (!png_image_write_to_stdio(&image, pFile, 0, pRgba, width * 4, nullptr))
        pWhy = image.message;
    else if (fflush(pFile) != 0 || fsync(fileno(pFile)) != 0)
        pWhy = strerror(errno);
    int closed = pFile != nullptr ? fclose(pFile) : close(fd);
    if (closed != 0 && pWhy == nullptr)
        pWhy = strerror(errno);
    if (pWhy == nullptr)
    {
        // mkstemp makes the file private; a picture is as readable as any other new file.
        mode_t mask = umask(0);
        umask(mask);
        chmod(temporary.c_str(), 0666 & ~mask);
        if (rename(temporary.c_str(), target.c_str()) != 0)
            pWhy = strerror(errno);
    }
    if (pWhy != nullptr)
    {
        fprintf(stderr, "png: cannot write %s: %s\n", pPath, pWhy);
        unlink(temporary.c_str());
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
