"""A Link made before create_links or tcp_link replaced the process's links
never reaches the new link at its index: it and its items raise."""

import threading

import pytest

import corvane
from corvane import Area, ItemType, LinkReplacedError, Mode
from corvane._table import LinkTable

from simulator import TEST_DB
from waiting import eventually

SHARED_ID = 777  # the old item's id again on the new link: an old item call must not reach it

# Calls of an old Link and of its item.
OLD_CALLS = {
    "configure_tcp": lambda link, item: link.configure_tcp("127.0.0.1", port=1),
    "open": lambda link, item: link.open(),
    "close": lambda link, item: link.close(),
    "connected": lambda link, item: link.connected,
    "read_bytes": lambda link, item: link.read_bytes(Area.DB, TEST_DB, 0, 2),
    "write_bytes": lambda link, item: link.write_bytes(Area.DB, TEST_DB, 0, b"\xff\xff"),
    "add_item": lambda link, item: link.add_item(Area.DB, TEST_DB, 0, ItemType.WORD),
    "clear_items": lambda link, item: link.clear_items(),
    "failure": lambda link, item: link.failure(),
    "journal": lambda link, item: link.journal(),
    "item value": lambda link, item: item.value,
    "item reading": lambda link, item: item.reading(),
    "item write": lambda link, item: item.write(0xFFFF),
    "item status": lambda link, item: item.status,
}


@pytest.mark.parametrize("call", OLD_CALLS.values(), ids=OLD_CALLS.keys())
def test_replaced_link_and_its_items_refuse_every_call(link, plcsim, call):
    old_item = link.add_item(Area.DB, TEST_DB, 0, ItemType.WORD, mode=Mode.CYCLIC, id=SHARED_ID)
    link.open()
    new = corvane.tcp_link(plcsim.address, timeout_ms=1000, retries=1)
    new_item = new.add_item(Area.DB, TEST_DB, 0, ItemType.WORD, mode=Mode.CYCLIC, id=SHARED_ID)
    new.open()
    with pytest.raises(LinkReplacedError):
        call(link, old_item)
    # The new link kept its settings, its item and the PLC's word.
    assert new.opened and new.wait_connected()
    assert new_item.wait_updated() and new_item.value == 0
    assert new.read_bytes(Area.DB, TEST_DB, 0, 2) == b"\x00\x00"


def test_links_of_the_same_count_are_new_ones(link, plcsim):
    link.add_item(Area.DB, TEST_DB, 0, ItemType.WORD)
    link.open()
    (again,) = corvane.create_links(1)  # the table had one link already: it is not kept
    assert not again.opened
    assert corvane.items_count() == 0


# ---- The guard alone -----------------------------------------------------------


def test_guard_refuses_an_old_generation():
    table = LinkTable()
    old = table.generation
    _, new = table.replace(lambda: None)
    assert new != old
    with table.use(new):
        pass
    with pytest.raises(LinkReplacedError):
        with table.use(old):
            pass


def test_replacement_waits_for_the_call_under_way():
    table = LinkTable()
    generation = table.generation
    inside, nest, nested, leave, made = (threading.Event() for _ in range(5))

    def call_under_way():
        with table.use(generation):
            inside.set()
            nest.wait(5)
            with table.use(generation):  # a nested call of the same thread never waits
                nested.set()
            leave.wait(5)

    caller = threading.Thread(target=call_under_way, daemon=True)
    caller.start()
    assert inside.wait(5)
    replacer = threading.Thread(target=lambda: table.replace(made.set), daemon=True)
    replacer.start()
    assert eventually(lambda: table._replacing)
    nest.set()
    assert nested.wait(5), "a nested call waited for the replacement"
    assert not made.is_set(), "the links were replaced under a call"
    leave.set()
    assert made.wait(5)
    caller.join(5)
    replacer.join(5)
    with pytest.raises(LinkReplacedError):
        with table.use(generation):
            pass


def test_replacing_from_inside_a_call_is_refused():
    table = LinkTable()
    with table.use(table.generation):
        with pytest.raises(RuntimeError):
            table.replace(lambda: None)
