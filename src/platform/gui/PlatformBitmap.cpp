// PNG loading through Cairo, behind checks that keep a hostile file from
// hanging or exhausting the process: only a regular file is opened for good
// (a FIFO would block the reader for ever), and the image size in the PNG
// header is checked before a pixel is decoded (a small file can describe an
// image of gigabytes).
#include "PlatformBitmap.h"

#include "platform/os/FileOps.h"

#include <Poco/Logger.h>

#include <cairo.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Vantor {
namespace gui {

namespace {

// Closes the file descriptor on every way out.
struct FileDescriptor {
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int fd;
};

bool readFully(int fd, unsigned char* data, size_t length)
{
    while (length > 0) {
        const long got = Vantor::os::readRetrying(fd, data, length);
        if (got <= 0)
            return false;
        data += got;
        length -= static_cast<size_t>(got);
    }
    return true;
}

cairo_status_t readStream(void* closure, unsigned char* data, unsigned int length)
{
    return readFully(*static_cast<int*>(closure), data, length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_READ_ERROR;
}

uint32_t bigEndian32(const unsigned char* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

PlatformBitmap* refuse(const std::string& path, const std::string& why)
{
    Poco::Logger::get("Kel").warning("Bitmap " + path + " not loaded: " + why);
    return nullptr;
}

} // namespace

PlatformBitmap* PlatformBitmap::createFromPath(const std::string& path)
{
    std::string error;
    FileDescriptor file(Vantor::os::openRegularFile(path, error));
    if (file.fd < 0)
        return refuse(path, error);

    // The signature and the IHDR chunk, which the format puts first.
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    unsigned char header[24];
    if (!readFully(file.fd, header, sizeof header) || std::memcmp(header, signature, sizeof signature) != 0 ||
        std::memcmp(header + 12, "IHDR", 4) != 0)
        return refuse(path, "not a PNG image");
    const uint32_t width = bigEndian32(header + 16);
    const uint32_t height = bigEndian32(header + 20);
    if (width == 0 || height == 0 || width > uint32_t(kMaxSide) || height > uint32_t(kMaxSide))
        return refuse(path, "its image of " + std::to_string(width) + " x " + std::to_string(height) +
                                " pixels exceeds " + std::to_string(kMaxSide) + " x " + std::to_string(kMaxSide));
    if (::lseek(file.fd, 0, SEEK_SET) != 0)
        return refuse(path, std::strerror(errno));

    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readStream, &file.fd);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        std::string why = cairo_status_to_string(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        return refuse(path, why);
    }
    return new PlatformBitmap(surface);
}

PlatformBitmap::PlatformBitmap(cairo_surface_t* surface)
    : surface(surface),
      width(cairo_image_surface_get_width(surface)),
      height(cairo_image_surface_get_height(surface))
{
}

PlatformBitmap::~PlatformBitmap()
{
    cairo_surface_destroy(surface);
}

} // namespace gui
} // namespace Vantor
