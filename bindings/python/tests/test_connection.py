"""The connection's extensions from Python: explicit TSAPs, the granted PDU
size, and the CPU identity and mode, read from the simulator's S7-300 and
from a simulated LOGO! reached by its TSAPs."""

import pytest

import corvane
from corvane import Cause, CorvaneError, CpuIdentity, CpuMode, Result, _native
from corvane.cpu import identity_of, mode_of

from simulator import PlcSim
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


def test_identity_and_mode_of_the_simulated_s7_300(online):
    identity = online.cpu_identity()
    assert identity.order_number == "6ES7 315-2EH14-0AB0"
    assert identity.firmware_text == "V3.3.12"
    assert identity.module_type_name == "CPU 315-2 PN/DP"
    assert online.cpu_mode() is CpuMode.RUN
    assert online.pdu_size == 240


def test_a_logo_is_reached_by_its_tsaps(native, plcsim):
    logo = PlcSim(plcsim.program, [(1, 850)], cpu="logo").start()
    try:
        link = corvane.tcp_link(logo.address, rack=0, slot=2, timeout_ms=1000, retries=1)
        link.set_tsaps(0x0100, 0x0200)
        link.open()
        assert link.wait_connected(timeout=5)
        assert link.cpu_identity().order_number.startswith("6ED1052")
        link.write_bytes(corvane.Area.DB, 1, 0, b"\x12\x34")  # VW0
        assert link.read_bytes(corvane.Area.DB, 1, 0, 2) == b"\x12\x34"
    finally:
        corvane.create_links(0)
        logo.stop()
