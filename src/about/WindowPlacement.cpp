#include "about/WindowPlacement.h"

namespace corvane {

int CenteredOrigin(int screenSize, int windowSize) {
    int origin = (screenSize - 1) / 2 - (windowSize + 1) / 2;
    if (origin < 0) return 0;
    // Its far edge (one pixel of frame included) stays short of the screen's last pixel.
    if (origin + windowSize + 1 > screenSize - 1) origin = screenSize - 1 - (windowSize + 1);
    return origin;
}

}  // namespace corvane
