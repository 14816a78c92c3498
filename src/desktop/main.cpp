// Orvane: the desktop application's entry point.

#include "desktop/desktop_app.hpp"

int main(int argc, char** argv) {
    return orvane::desktop::run(argc, argv);
}
