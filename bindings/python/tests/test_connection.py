"""The connection's extensions from Python: explicit TSAPs, the granted PDU
size, and the CPU identity and mode calls (the simulator does not answer the
CPU's lists: here they are checked to be wired; the C++ interop tests read
them from snap7's server)."""

import pytest

import corvane
from corvane import Cause, CorvaneError, CpuIdentity, CpuMode, Result, _native
from corvane.cpu import identity_of, mode_of

from waiting import eventually


def test_pdu_size_while_connected(online):
    assert online.pdu_size >= 240
    online.close()
    assert online.pdu_size == 0


def test_tsaps_go_to_the_plc(link, plcsim):
    # The simulator serves the called TSAP rack + 1, slot: 01 02.
    link.set_tsaps(0x0100, 0x0105)
    link.open()
    assert eventually(lambda: link.failure() is not None)
    failure = link.failure()
    assert failure.cause == Cause.PLC_REFUSED
    assert failure.text == (
        "the PLC refused the connection: check the TSAPs (sent local TSAP 01.00, remote TSAP 01.05)"
    )

    # A new link, so that its first attempt is not delayed by the refused one.
    served = corvane.tcp_link(plcsim.address, rack=0, slot=2, timeout_ms=1000, retries=1)
    served.set_tsaps(0x1234, 0x0102)
    served.open()
    assert served.wait_connected(timeout=5)


@pytest.mark.parametrize("local, remote", [(0x0100, 0), (0, 0x0200), (0x10000, 0x0200), (0x0100, -1)])
def test_tsaps_refused(link, local, remote):
    with pytest.raises(ValueError):
        link.set_tsaps(local, remote)


@pytest.mark.parametrize("call", [lambda link: link.cpu_identity(), lambda link: link.cpu_mode()])
def test_cpu_calls_on_a_closed_link_find_no_connection(online, call):
    online.close()
    with pytest.raises(CorvaneError) as raised:
        call(online)
    assert raised.value.code == Result.NO_EXCHANGE


def test_identity_record_becomes_a_cpu_identity():
    record = _native.CvCpuIdentity()
    record.FirmwareMajor, record.FirmwareMinor, record.FirmwarePatch = 3, 3, 12
    record.OrderNumber = b"6ES7 315-2EH14-0AB0"
    record.ModuleTypeName = b"CPU 315-2 PN/DP"
    record.SerialNumber = b"S C-X4U421302009"
    identity = identity_of(record)
    assert identity == CpuIdentity("6ES7 315-2EH14-0AB0", (3, 3, 12), "CPU 315-2 PN/DP", "", "", "S C-X4U421302009")
    assert identity.firmware_text == "V3.3.12"
    assert identity_of(_native.CvCpuIdentity()).firmware is None
    assert mode_of(8) is CpuMode.RUN and mode_of(77) == 77
