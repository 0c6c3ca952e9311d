/*
 * Gives a driver hooks that refuse every connection, and cuts a possibly null C text to a given
 * length.
 */
#include "s7/UnavailableTransport.h"

#include <string>

#include "corvane.h"

namespace corvane {

void UseUnavailableTransport(TPlexaBase& driver) {
    driver.OnConnect = [] { return CV_ERR_NO_EXCHANGE; };
    driver.OnDisconnect = [&driver](bool) {
        driver.IsConnectedFlag = false;
        return 0;
    };
    driver.OnLinkLost = [] { return false; };
    driver.OnAbort = [&driver] { driver.AbortRequested = true; };
}

std::string KeptText(const char* text, size_t most) {
    // substr keeps a text shorter than most whole.
    return text == nullptr ? std::string() : std::string(text).substr(0, most);
}

}  // namespace corvane
