#include "LinkSession.h"

#include "Commands.h"
#include "corvane.h"

namespace corvane::cli {

TLinkSession::~TLinkSession() {
    CloseLink(0);
    LinkCount(0);
}

bool TLinkSession::Open() {
    std::string problem = CheckLinkOptions(Options);
    if (!problem.empty()) {
        ReportUsageError(problem);
        return false;
    }
    problem = PrepareLink(Options);
    if (problem.empty()) problem = OpenAndConnect(Options);
    if (!problem.empty()) ReportFailure(problem);
    return problem.empty();
}

}  // namespace corvane::cli
