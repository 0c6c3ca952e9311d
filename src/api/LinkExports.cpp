// Link calls: look the link up, forward, answer 0 for an index out of range.
#include "api/ExportGuard.h"
#include "api/PlexaGroup.h"
#include "corvane.h"

using corvane::Guarded;
using corvane::Registry;
using corvane::TItemDefinition;
using corvane::TPlexaExchange;

namespace {

// 1 after the call for a valid index, 0 otherwise (also when the call failed).
template <typename TCall>
int32_t Done(int32_t link, const TCall& call) noexcept {
    // Done reports only that the index named a link: WithLink's true becomes 1, an index out of
    // range 0, and the forwarded call's own outcome is not returned.
    return Guarded(0, [&] { return Registry().WithLink(link, call) ? 1 : 0; });
}

// The link's own answer for a valid index, 0 otherwise (also when the call failed).
template <typename TCall>
int32_t Answer(int32_t link, const TCall& call) noexcept {
    return Guarded(0, [&] {
        // 0 is both the answer for an index out of range and any 0 the link itself returns, so a
        // caller cannot tell the two apart.
        int32_t result = 0;
        Registry().WithLink(link, [&](TPlexaExchange& exchange) { result = call(exchange); });
        return result;
    });
}

}  // namespace

extern "C" {

CV_API int32_t CV_CALL SetConnParamTCP(int32_t link, const char* host, int32_t timeoutMs,
                                       uint8_t useWatchDog) {
    // host is passed on to the link; nothing here checks it for null.
    return Done(link, [&](TPlexaExchange& x) { x.SetConnParamTCP(host, timeoutMs, useWatchDog); });
}

CV_API int32_t CV_CALL SetConnParamCOM(int32_t link, const char* portName, int32_t baudRate,
                                       int32_t timeoutMs, const char* phoneNumber,
                                       int32_t connectTimeout, uint8_t pulseDial) {
    // portName and phoneNumber likewise go on unchecked.
    return Done(link, [&](TPlexaExchange& x) {
        x.SetConnParamCOM(portName, baudRate, timeoutMs, phoneNumber, connectTimeout, pulseDial);
    });
}

CV_API int32_t CV_CALL SetLinkParam(int32_t link, int32_t linkKind, int32_t busSpeed,
                                    int32_t plcAddress, int32_t localAddress, int32_t rack,
                                    int32_t slot, int32_t cpuType, int32_t retries,
                                    int32_t scanIntervalMs, const char* text) {
    return Done(link, [&](TPlexaExchange& x) {
        // The ten settings are forwarded positionally, in the order SetLinkParam takes them.
        x.SetLinkParam(linkKind, busSpeed, plcAddress, localAddress, rack, slot, cpuType, retries,
                       scanIntervalMs, text);
    });
}

CV_API int32_t CV_CALL OpenLink(int32_t link) {
    // 1 means only that the link exists; whether it opened is asked separately through LinkOpened.
    return Done(link, [](TPlexaExchange& x) { x.OpenLink(); });
}

CV_API int32_t CV_CALL CloseLink(int32_t link) {
    return Done(link, [](TPlexaExchange& x) { x.CloseLink(); });
}

CV_API int32_t CV_CALL LinkOpened(int32_t link) {
    return Answer(link, [](TPlexaExchange& x) { return x.LinkOpened() ? 1 : 0; });
}

CV_API CvBool CV_CALL IsConnected(int32_t link) {
    return Answer(link, [](TPlexaExchange& x) { return x.IsConnected() ? 1 : 0; });
}

CV_API CvBool CV_CALL IsOnLine(int32_t link) {
    return Answer(link, [](TPlexaExchange& x) { return x.IsOnLine() ? 1 : 0; });
}

CV_API int32_t CV_CALL ReadWritePercent(int32_t link) {
    return Answer(link, [](TPlexaExchange& x) { return x.ReadWritePercent(); });
}

CV_API int32_t CV_CALL LinkTime(int32_t link) {
    return Answer(link, [](TPlexaExchange& x) { return x.LinkTime(); });
}

CV_API CvBool CV_CALL AddItem(int32_t link, uint32_t id, int32_t area, int32_t dbNumber,
                              int32_t start, uint8_t bit, const char* firstText, int32_t type,
                              uint16_t length, int32_t mode, uint8_t scanClass, int16_t page,
                              uint16_t refreshMs, const char* secondText) {
    // The definition is built before the link is looked up, so it is built even for a bad index;
    // the braces follow the member order of TItemDefinition.
    const TItemDefinition definition{id,     area, dbNumber,  start, bit,       firstText, type,
                                     length, mode, scanClass, page,  refreshMs, secondText};
    // AddItem's bool becomes 1 or 0; 0 also for an index out of range or an exception.
    return Answer(link, [&](TPlexaExchange& x) { return x.Items().AddItem(definition) ? 1 : 0; });
}

CV_API int32_t CV_CALL ClearItems(int32_t link) {
    // Only this link's item table is cleared; the other links keep their items.
    return Done(link, [](TPlexaExchange& x) { x.Items().ClearItems(); });
}

CV_API int32_t CV_CALL GetErrorString(int32_t link, int32_t code, char* text) {
    // text is filled by the link; the return value only says that the index was valid.
    return Done(link, [&](TPlexaExchange& x) { x.GetErrorString(code, text); });
}

}  // extern "C"
