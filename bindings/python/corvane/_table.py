"""The process's one table of links, and which Link objects may still use it.

The library keeps a single table: create_links replaces every entry, so a Link
made before would reach a new link under its old index. Each replacement
starts a new generation; a Link holds the generation it was made in and every
call of it runs inside use(), which refuses an old generation and keeps a
replacement waiting until the calls under way have returned (they end within
their link's time-outs).
"""

import threading
from contextlib import contextmanager

from .errors import LinkReplacedError


class LinkTable:
    def __init__(self):
        self._changed = threading.Condition()
        self._users = 0
        self._replacing = False
        self._depth = threading.local()  # a thread's nested use() calls never wait
        self.generation = 0

    @contextmanager
    def use(self, generation, operation=""):
        """Runs a call of a Link of the given generation; LinkReplacedError for an old one."""
        depth = getattr(self._depth, "value", 0)
        with self._changed:
            while self._replacing and depth == 0:
                self._changed.wait()
            if generation != self.generation:
                raise LinkReplacedError(operation=operation)
            self._users += 1
        self._depth.value = depth + 1
        try:
            yield
        finally:
            self._depth.value = depth
            with self._changed:
                self._users -= 1
                self._changed.notify_all()

    def replace(self, make):
        """Runs make() alone, once no call is under way; returns (its result, the new generation)."""
        if getattr(self._depth, "value", 0):
            raise RuntimeError("links cannot be replaced from inside a call of a link")
        with self._changed:
            while self._replacing:
                self._changed.wait()
            self._replacing = True
            while self._users:
                self._changed.wait()
        try:
            made = make()
        finally:
            with self._changed:
                self.generation += 1  # the old entries are gone even if make() failed half-way
                self._replacing = False
                self._changed.notify_all()
                generation = self.generation
        return made, generation


TABLE = LinkTable()
