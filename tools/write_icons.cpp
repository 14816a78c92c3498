// Writes the application's icon as PNG files into a freedesktop icon theme folder, one per size:
//   write_icons <theme dir> <size>...   ->   <theme dir>/<size>x<size>/apps/<identifier>.png
// The drawing is the window icon's, so the installed icons and the running window match.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/app_context.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: write_icons <theme dir> <size>...\n", stderr);
        return 2;
    }
    const std::filesystem::path theme(argv[1]);
    const std::string name(orvane::desktop::application_context().identity.identifier);
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size <= 0) {
            std::fprintf(stderr, "write_icons: not a size: %s\n", argv[i]);
            return 2;
        }
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        const auto dir = theme / folder / "apps";
        std::filesystem::create_directories(dir);
        std::vector<std::uint8_t> pixels = orvane::desktop::draw_icon(size);
        GdkPixbuf* image = gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                    size, size, size * 4, nullptr, nullptr);
        GError* error = nullptr;
        const auto file = (dir / (name + ".png")).string();
        const bool saved = gdk_pixbuf_save(image, file.c_str(), "png", &error, nullptr);
        g_object_unref(image);
        if (!saved) {
            std::fprintf(stderr, "write_icons: %s: %s\n", file.c_str(),
                         error ? error->message : "cannot write");
            if (error)
                g_error_free(error);
            return 1;
        }
    }
    return 0;
}
