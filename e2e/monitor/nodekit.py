"""Doors for the node monitor's tests: each runs without a terminal (as a BBS host starts
it), serves its local screen on a socket in one directory, and waits for a telnet caller
on a port of its own."""

import os
import subprocess
import tempfile

import support

ESC = b"\x1b"
FIRST_ROW_BAR = ESC + b"[1;37;44m" + ESC + b"[7;50H  Lantern Cove BBS"
SECOND_ROW_BAR = ESC + b"[1;37;44m" + ESC + b"[8;50H  Rust & Ember"
PROMPT_ROW = ESC + b"[25;"
DOWN = ESC + b"[B"


class Node:
    def __init__(self, test, sockets, number, caller=None):
        self.number = number
        self.work = support.host_dir(test, name=caller or f"Caller {number}", prefix="node")
        self.socket = os.path.join(sockets, f"node{number}.sock")
        self.port = support.free_port()
        self.proc = subprocess.Popen(
            [support.program("demo/zarnad")], cwd=self.work, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True,
            env=dict(os.environ, ZARN_LOCAL=f"socket:{self.socket}",
                     ZARN_COM1=f"listen:{self.port}", ZARN_NODE=str(number)))
        self.telnet = None
        test.addCleanup(self.stop)

    def ready(self):
        return os.path.exists(self.socket) and support.listening(self.port)

    def call(self):
        """A telnet caller, at the menu when this returns."""
        self.telnet = support.Telnet(self.port)
        self.telnet.expect(FIRST_ROW_BAR)
        return self.telnet

    def stop(self):
        if self.telnet:
            self.telnet.close()
            self.telnet = None
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=10)


def sockets_dir(test):
    path = tempfile.mkdtemp(prefix="zarn-e2e-nodes-")
    test.addCleanup(lambda: subprocess.run(["rm", "-rf", path]))
    os.chmod(path, 0o700)
    return path


def start_nodes(test, sockets, count, callers=True):
    """count doors (nodes 1..count) ready for callers; with callers, each has one at the
    menu."""
    nodes = [Node(test, sockets, n) for n in range(1, count + 1)]
    support.wait_until(lambda: all(node.ready() for node in nodes), timeout=60,
                       what="the doors listening")
    if callers:
        for node in nodes:
            node.call()
    return nodes
