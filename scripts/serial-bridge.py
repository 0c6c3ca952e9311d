#!/usr/bin/env python3
"""Runs a command (a Windows test program under wine) with serial lines it can open.

    serial-bridge.py COMMAND [ARGS...]

Listens on 127.0.0.1 at a free port, which the command finds in the environment
variable CORVANE_SERIAL_BRIDGE. Each connection there gets a pseudo-terminal of
its own, made visible to wine as a COM port by a link comN -> /dev/pts/M in the
prefix's dosdevices folder; the bridge names the port in a first line
("COM41\\n") and then carries bytes both ways between the connection and the
pseudo-terminal. When the connection closes, the terminal and its link go.
The bridge ends with the command and exits with its status.
"""
import os
import selectors
import socket
import subprocess
import sys
import tty

FIRST_PORT = 40
LAST_PORT = 250


def dosdevices():
    prefix = os.environ.get("WINEPREFIX") or os.path.join(os.path.expanduser("~"), ".wine")
    folder = os.path.join(prefix, "dosdevices")
    os.makedirs(folder, exist_ok=True)
    return folder


class Line:
    """One connection and the pseudo-terminal it plays."""

    def __init__(self, connection):
        self.connection = connection
        self.master, self.slave = os.openpty()
        tty.setraw(self.master)
        tty.setraw(self.slave)  # kept open: the line survives the program closing it
        os.set_blocking(self.master, False)
        self.link = None
        folder = dosdevices()
        for number in range(FIRST_PORT, LAST_PORT):
            path = os.path.join(folder, "com%d" % number)
            if os.path.lexists(path):
                continue
            os.symlink(os.ttyname(self.slave), path)
            self.link = path
            self.name = "COM%d" % number
            break
        else:
            raise RuntimeError("no free COM port number in " + folder)

    def close(self):
        if self.link:
            os.unlink(self.link)
        for fd in (self.master, self.slave):
            os.close(fd)
        self.connection.close()


def serve(listener, child):
    selector = selectors.DefaultSelector()
    selector.register(listener, selectors.EVENT_READ, None)
    lines = []

    def drop(line):
        selector.unregister(line.connection)
        selector.unregister(line.master)
        lines.remove(line)
        line.close()

    while child.poll() is None:
        for key, _ in selector.select(timeout=0.2):
            if key.data is None:
                connection, _ = listener.accept()
                line = Line(connection)
                connection.sendall((line.name + "\n").encode())
                selector.register(connection, selectors.EVENT_READ, ("socket", line))
                selector.register(line.master, selectors.EVENT_READ, ("terminal", line))
                lines.append(line)
                continue
            side, line = key.data
            if line not in lines:
                continue
            try:
                if side == "socket":
                    data = line.connection.recv(4096)
                    if not data:
                        drop(line)
                        continue
                    os.set_blocking(line.master, True)
                    os.write(line.master, data)
                    os.set_blocking(line.master, False)
                else:
                    data = os.read(line.master, 4096)
                    if data:
                        line.connection.sendall(data)
            except (BlockingIOError, InterruptedError):
                pass
            except OSError:
                drop(line)
    for line in list(lines):
        drop(line)


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    environment = dict(os.environ, CORVANE_SERIAL_BRIDGE=str(listener.getsockname()[1]))
    child = subprocess.Popen(sys.argv[1:], env=environment)
    try:
        serve(listener, child)
    finally:
        if child.poll() is None:
            child.kill()
        listener.close()
    return child.wait()


if __name__ == "__main__":
    sys.exit(main())
