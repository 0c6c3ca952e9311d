// Extension calls about a link's connection: the TSAPs it asks for and the PDU
// size it was granted.
#include "api/ExportGuard.h"
#include "api/PlexaGroup.h"
#include "corvane.h"

using corvane::Guarded;
using corvane::Registry;
using corvane::TPlexaExchange;

namespace {

constexpr int32_t kRefusedArgument = -1;  // the extensions' answer to an unusable argument

}  // namespace

extern "C" {

CV_API int32_t CV_CALL SetLinkTsaps(int32_t link, uint16_t localTsap, uint16_t remoteTsap) {
    return Guarded(0, [&] {
        int32_t result = 0;
        Registry().WithLink(link, [&](TPlexaExchange& exchange) {
            result = exchange.SetLinkTsaps(localTsap, remoteTsap) ? 1 : kRefusedArgument;
        });
        return result;
    });
}

CV_API int32_t CV_CALL GetLinkPduSize(int32_t link) {
    return Guarded(-1, [&] {
        int32_t size = -1;
        Registry().WithLink(link, [&](TPlexaExchange& exchange) { size = exchange.PduSize(); });
        return size;
    });
}

}  // extern "C"
