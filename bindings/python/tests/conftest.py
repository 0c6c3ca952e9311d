"""Fixtures: the native library, a simulator per test and a link aimed at it.

The ctest run sets CORVANE_LIBRARY and CORVANE_PLCSIM; without them the tests
that need the library or the simulator are skipped, never failed.
"""

import os
import socket
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))  # the package beside the tests

import corvane  # noqa: E402
from corvane import _native  # noqa: E402

from simulator import DATA_BLOCKS, PlcSim, program_path  # noqa: E402


@pytest.fixture(scope="session")
def native():
    try:
        return _native.library()
    except corvane.LibraryNotFoundError as error:
        if os.environ.get("CORVANE_LIBRARY"):
            raise  # a wrong path must fail, not skip
        pytest.skip(f"no Corvane library: {error}")


@pytest.fixture
def plcsim():
    program = program_path()
    if program is None:
        pytest.skip("CORVANE_PLCSIM does not name the simulator programme")
    sim = PlcSim(program, DATA_BLOCKS).start()
    yield sim
    sim.stop()


@pytest.fixture
def link(native, plcsim):
    """The process's only link, set up for the simulator but not opened."""
    made = corvane.tcp_link(plcsim.address, rack=0, slot=2, timeout_ms=1000, retries=1)
    yield made
    corvane.create_links(0)  # closes it and drops its items


@pytest.fixture
def online(link):
    """The link, open and connected."""
    link.open()
    assert link.wait_connected(timeout=5), "the link did not connect to the simulator"
    return link


def unused_loopback_port():
    """A loopback port nothing listens on (the system just handed it out and took it back)."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


@pytest.fixture
def unreachable(native):
    """The process's only link, open and aimed at a loopback port nothing listens on."""
    port = unused_loopback_port()
    made = corvane.tcp_link("127.0.0.1", port=port, timeout_ms=300, retries=0)
    made.port = port
    yield made
    corvane.create_links(0)
