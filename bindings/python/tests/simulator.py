"""The standalone PLC simulator (plcsim) as a child process on a loopback port."""

import os
import re
import subprocess
import tempfile
import time

_LISTENING = re.compile(r"listening on (127\.\d+\.\d+\.\d+):(\d+)")
_POLL_SECONDS = 0.02

# The blocks the tests' simulator has: DB 42 is the tests' own, DB 1 the usual one,
# DB 2 and DB 3 lengths that a signed 16-bit reading would turn negative.
DATA_BLOCKS = [(1, 1024), (42, 256), (2, 40000), (3, 65535)]
TEST_DB = 42
MISSING_DB = 99


class PlcSim:
    """Starts plcsim on a free loopback port; its --lifetime ends it even if
    nobody stops it. Output goes to a file, so a chatty simulator never blocks."""

    def __init__(self, program, data_blocks, lifetime_seconds=120, cpu=None):
        self.program = program
        self.data_blocks = data_blocks
        self.lifetime_seconds = lifetime_seconds
        self.cpu = cpu  # "200" for an S7-200 (V memory is DB 1), else the simulator's S7-300
        self.process = None
        self.host = None
        self.port = None
        self._output = None

    @property
    def address(self):
        return f"{self.host}:{self.port}"

    def command(self):
        args = [self.program, "--host", "127.0.0.1", "--port", "0", "--lifetime", str(self.lifetime_seconds)]
        for number, length in self.data_blocks:
            args += ["--db", f"{number}:{length}"]
        if self.cpu is not None:
            args += ["--cpu", str(self.cpu)]
        return args

    def start(self, timeout=10.0):
        """Runs the simulator and waits (bounded) for the line naming its port."""
        self._output = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            self.command(), stdout=self._output, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL
        )
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = _LISTENING.search(self.output())
            if found:
                self.host, self.port = found.group(1), int(found.group(2))
                return self
            if self.process.poll() is not None:
                break
            time.sleep(_POLL_SECONDS)
        text = self.output()
        self.stop()
        raise RuntimeError(f"plcsim did not report its port within {timeout} s: {text!r}")

    def output(self):
        self._output.seek(0)
        return self._output.read().decode(errors="replace")

    def stop(self, timeout=5.0):
        """SIGTERM, then SIGKILL if it has not ended within timeout; only our own child."""
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout)
        if self._output is not None:
            self._output.close()
            self._output = None


def program_path():
    """The simulator named by CORVANE_PLCSIM, or None."""
    path = os.environ.get("CORVANE_PLCSIM")
    return path if path and os.path.isfile(path) else None
