#pragma once

#include <cstdint>

#include "net/PlexaIBHMPI.h"
#include "net/PlexaIBHPPI.h"
#include "net/PlexaTCP.h"
#include "serial/PlexaMPI.h"
#include "serial/PlexaPPI.h"

namespace corvane {

struct tagLinkParam;

// The five drivers of one link. A link talks through one of them at a time;
// which one follows from its link kind, decided here and nowhere else.
class TDriverSet {
  public:
    // The driver chosen for one connection attempt and the port it was given
    // (the host's ":port", else the kind's fixed port; 0 for serial kinds).
    struct TChoice {
        TPlexaBase* Driver = nullptr;
        int32_t Port = 0;
    };

    // Picks the driver of the settings' link kind and hands it the settings,
    // under its lock so that a request in progress on it never sees them
    // change halfway. A kind without a transport keeps `current`.
    TChoice Prepare(const tagLinkParam& params, TPlexaBase& current);

    // The driver an unopened link reports on.
    TPlexaBase& First() { return Tcp; }

    template <typename TVisit>
    void ForEach(const TVisit& visit) {
        for (TPlexaBase* driver :
             {static_cast<TPlexaBase*>(&Tcp), static_cast<TPlexaBase*>(&Mpi),
              static_cast<TPlexaBase*>(&Ppi), static_cast<TPlexaBase*>(&IbhMpi),
              static_cast<TPlexaBase*>(&IbhPpi)})
            visit(*driver);
    }

  private:
    TPlexaTCP Tcp;
    TPlexaMPI Mpi;
    TPlexaPPI Ppi;
    TPlexaIBHMPI IbhMpi;
    TPlexaIBHPPI IbhPpi;
};

}  // namespace corvane
