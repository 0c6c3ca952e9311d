#pragma once

namespace corvane::platform {

// Origin along one axis that centres a window of windowSize pixels on a
// screen of screenSize pixels, kept on the screen where the window fits.
inline int CenteredOrigin(int screenSize, int windowSize) {
    int origin = (screenSize - 1) / 2 - (windowSize + 1) / 2;
    if (origin < 0) return 0;
    // Its far edge (one pixel of frame included) stays short of the screen's last pixel.
    if (origin + windowSize + 1 > screenSize - 1) origin = screenSize - 1 - (windowSize + 1);
    return origin;
}

}  // namespace corvane::platform
