/*
 * Implements TLinkSession: Open checks the options, prepares link 0, lets the caller register
 * items, then connects, reporting each kind of failure its own way. The destructor echoes pending
 * journal entries, then closes link 0 and removes it.
 */
#include "LinkSession.h"

#include "Commands.h"
#include "JournalEcho.h"
#include "corvane.h"

namespace corvane::cli {

TLinkSession::~TLinkSession() {
    ShowJournal();
    CloseLink(0);
    LinkCount(0);
}

bool TLinkSession::Open(const std::function<std::string()>& registerItems) {
    std::string problem = CheckLinkOptions(Options);
    if (!problem.empty()) {
        ReportUsageError(problem);
        return false;
    }
    problem = PrepareLink(Options);
    // Items are registered only after PrepareLink has set up the link they are added to.
    if (problem.empty() && registerItems) problem = registerItems();
    if (!problem.empty()) {
        ReportFailure(problem);
        return false;
    }
    const TLinkProblem failure = OpenAndConnect(Options);
    if (!failure.Text.empty()) ReportLinkFailure(failure, Json);
    return failure.Text.empty();
}

void TLinkSession::ShowJournal() const {
    if (Options.Verbose) EchoNewJournalEntries();
}

}  // namespace corvane::cli
