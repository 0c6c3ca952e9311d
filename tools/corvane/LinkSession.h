#pragma once

#include <functional>
#include <string>

#include "LinkOptions.h"

namespace corvane::cli {

// Link 0 for the life of one subcommand: set up and connected by Open, closed
// and removed when the session ends, so that no link thread outlives it.
class TLinkSession {
  public:
    // json: a failure to connect is also printed as a JSON error on standard output.
    TLinkSession(const TLinkOptions& options, bool json) : Options(options), Json(json) {}
    ~TLinkSession();
    TLinkSession(const TLinkSession&) = delete;
    TLinkSession& operator=(const TLinkSession&) = delete;

    // Checks the options, then PrepareLink and OpenAndConnect. False when the
    // link cannot be used, after reporting why (options that do not fit
    // together as a usage error, before anything is sent).
    // registerItems, when given, runs between the link's setup and its
    // opening (AddItem); the text it returns, when not empty, is a failure.
    bool Open(const std::function<std::string()>& registerItems = nullptr);
    // With --verbose, shows what the link's journal recorded since last asked.
    void ShowJournal() const;

  private:
    const TLinkOptions& Options;
    bool Json;
};

}  // namespace corvane::cli
