"""What the sysop's screen tells while the door's line opens: the wait for a telnet caller
(where, and that Escape gives a local session), and a line that cannot be opened (a busy
port), shown at once in light red before the menu of a local session."""

import socket
import unittest

import support


class LineWaitTest(unittest.TestCase):
    def setUp(self):
        self.work = support.host_dir(self)
        self.port = support.free_port()

    def start_door(self):
        door = support.Tmux(support.program("demo/zarnad"),
                            env={"ZARN_COM1": f"listen:{self.port}"}, cwd=self.work)
        self.addCleanup(door.close)
        return door

    def screen_text(self, door):
        return door.capture().replace("\n", "")

    def test_waiting_line_then_escape_gives_a_local_session(self):
        door = self.start_door()
        support.wait_until(lambda: support.listening(self.port), what="the door listening")
        waiting = f"Waiting for a caller on 127.0.0.1:{self.port} - Escape gives a local session"
        support.wait_until(lambda: waiting in door.capture().split("\n")[0],
                           what="the waiting line on the sysop's screen")
        print("\n" + door.capture().split("\n")[0].rstrip(), flush=True)
        door.send_keys("Escape")
        support.wait_until(lambda: "Lantern Cove BBS" in door.capture(),
                           what="the menu of a local session")
        self.assertFalse(support.listening(self.port))
        door.send_keys("C-x")
        self.assertEqual(door.exit_code(), 0)

    def test_busy_port_is_told_at_once_in_light_red(self):
        with socket.socket() as busy:
            busy.bind(("127.0.0.1", self.port))
            busy.listen(1)
            door = self.start_door()
            told = (f"ZARN_COM1=listen:{self.port}: cannot listen on 127.0.0.1:{self.port}: "
                    f"Address already in use - no carrier")
            support.wait_until(lambda: told in self.screen_text(door),
                               what="the busy port on the sysop's screen")
            coloured = door.capture(escapes=True)
            print("\n" + coloured.split("\n")[0], flush=True)
            self.assertRegex(coloured.split("\n")[0], r"\x1b\[(91|1;31|38;2;255;85;85)m")
            door.send_keys("Space")  # the sysop has read it
            support.wait_until(lambda: "Lantern Cove BBS" in door.capture(),
                               what="the menu of a local session")
            door.send_keys("C-x")
            self.assertEqual(door.exit_code(), 0)


if __name__ == "__main__":
    unittest.main()
