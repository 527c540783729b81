"""Callers on VT terminals: Debian's telnet in tmux (a VT-style terminal) with
ZARN_TERMINAL=auto sees the title, every demo advert and a piece of real art (a SAUCE record,
rows of 80 columns, iCE colours) exactly as the sysop's screen shows them, cell for cell: in
a UTF-8 pane with ZARN_CHARSET=auto, and behind a host that converts the door's CP437 for a
UTF-8 terminal itself (the door at cp437)."""

import os
import shutil
import socket
import threading
import unittest

import support
from doorkit import DEMO, differing_cells, node_dir, same_cells, sysop_cells


ESC = b"\x1b"
CORPUS_ART = os.path.join(support.SOURCE, "corpus", "ansi", "dead.ans")
BOARDS = 8  # the seven demo boards and the piece of real art


def cp437_to_utf8(data, state):
    """Decodes the door's CP437 as a converting host does: telnet commands pass as they are,
    printable high bytes become their glyphs, control bytes stay controls. state carries a
    command cut by a read."""
    out = bytearray()
    for b in data:
        if state["iac"]:
            out.append(b)
            state["iac"] -= 1
            if state["sb"] and b == 0xF0 and out[-2:-1] == b"\xff":
                state["sb"], state["iac"] = False, 0
            elif state["iac"] == 0 and state["sb"]:
                state["iac"] = 1
            continue
        if state["pending"]:  # the byte after IAC
            state["pending"] = False
            if b == 0xFF:
                out += "\u00a0".encode()  # a data byte 255
            else:
                out += bytes([0xFF, b])
                if b in (0xFB, 0xFC, 0xFD, 0xFE):
                    state["iac"] = 1
                elif b == 0xFA:
                    state["sb"], state["iac"] = True, 1
            continue
        if b == 0xFF:
            state["pending"] = True
        elif b < 0x80:
            out.append(b)
        else:
            out += bytes([b]).decode("cp437").encode()
    return bytes(out)


class ConvertingHost:
    """A host between the caller's telnet and the door that converts CP437 for its caller."""

    def __init__(self, test, door_port):
        self.door_port = door_port
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(1)
        self.port = self.server.getsockname()[1]
        test.addCleanup(self.server.close)
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        caller, _ = self.server.accept()
        door = socket.create_connection(("127.0.0.1", self.door_port))
        state = {"iac": 0, "pending": False, "sb": False}

        def pump(src, dst, convert):
            try:
                while data := src.recv(65536):
                    dst.sendall(cp437_to_utf8(data, state) if convert else data)
            except OSError:
                pass
            for s in (src, dst):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
        threading.Thread(target=pump, args=(caller, door, False), daemon=True).start()
        pump(door, caller, True)


class VtCallerTest(unittest.TestCase):
    def setUp(self):
        self.work = node_dir(self)
        shutil.copy(CORPUS_ART, os.path.join(self.work, "ADS", "DEAD.ANS"))
        # The demo door beside a configuration with one board more.
        shutil.copy(support.program("demo/zarnad"), self.work)
        with open(os.path.join(DEMO, "ZARN!AD.CFG"), "rb") as f:
            config = f.read().replace(b"@ADS\\DRIFT\r\n",
                                      b"@ADS\\DRIFT\r\nBBS = \xfe  Dead Air@ADS\\DEAD\r\n")
        with open(os.path.join(self.work, "ZARN!AD.CFG"), "wb") as f:
            f.write(config)

    def start_door(self, charset):
        port = support.free_port()
        self.door = support.Tmux(os.path.join(self.work, "zarnad"), cwd=self.work, env={
            "ZARN_COM1": f"listen:{port}", "ZARN_TERMINAL": "auto", "ZARN_CHARSET": charset})
        self.addCleanup(self.door.close)
        support.wait_until(lambda: support.listening(port), what="the door listening")
        return port

    def start_caller(self, port):
        self.caller = support.Tmux(f"telnet 127.0.0.1 {port}", env={"LANG": "C.UTF-8"})
        self.addCleanup(self.caller.close)

    def assert_same_screens(self, rows, what):
        differ = []

        def same():
            differ[:] = differing_cells(sysop_cells(self.door)[:rows],
                                        sysop_cells(self.caller)[:rows], same_cells)
            return not differ
        try:
            support.wait_until(same, what=what)
        except TimeoutError:
            self.fail(f"{what}: row, column, sysop's cell, caller's cell: {differ[:5]}")

    def every_advert(self):
        self.door.wait_row("Lantern Cove BBS", 7)
        self.assert_same_screens(25, "the menu on both screens")
        for board in range(BOARDS):
            self.caller.send_keys("Enter")
            # The art above the prompt, which animates on the bottom row.
            self.assert_same_screens(24, f"advert {board + 1} on both screens")
            self.caller.send_keys("Enter")
            self.door.wait_row("ZaRN!ADVERTS (c) ZaRN Crew!", 23)
            self.caller.send_keys("Down")
            self.assert_same_screens(25, f"the menu after advert {board + 1}")
        self.caller.send_keys("C-x")
        self.assertEqual(self.door.exit_code(), 0)

    def test_utf8_terminal(self):
        self.start_caller(self.start_door("auto"))
        self.every_advert()

    def test_behind_a_host_that_converts_cp437(self):
        host = ConvertingHost(self, self.start_door("cp437"))
        self.start_caller(host.port)
        self.every_advert()


if __name__ == "__main__":
    unittest.main()
