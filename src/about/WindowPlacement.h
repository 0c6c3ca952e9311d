#pragma once

namespace corvane {

// Origin along one axis that centres a window of windowSize pixels on a
// screen of screenSize pixels, kept on the screen where the window fits.
int CenteredOrigin(int screenSize, int windowSize);

}  // namespace corvane
