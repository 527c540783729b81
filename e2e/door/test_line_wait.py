"""What the sysop's screen tells while the door's line opens: the wait for a telnet caller
(where, and that Escape gives a local session), and a line that cannot be opened (a busy
port), shown at once in light red before the menu of a local session."""

import os
import shutil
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
        support.wait_until(lambda: waiting in door.capture().split("\n")[24],
                           what="the waiting line on the sysop's bottom row")
        print("\n" + door.capture().split("\n")[24].rstrip(), flush=True)
        door.send_keys("Escape")
        support.wait_until(lambda: "Lantern Cove BBS" in door.capture(),
                           what="the menu of a local session")
        self.assertFalse(support.listening(self.port))
        door.send_keys("C-x")
        self.assertEqual(door.exit_code(), 0)

    def test_waiting_line_leaves_the_box_of_a_new_configuration_whole(self):
        # A door of its own with no configuration beside it: it draws the box and creates one.
        shutil.copy(support.program("demo/zarnad"), self.work)
        door = support.Tmux(os.path.join(self.work, "zarnad"),
                            env={"ZARN_COM1": f"listen:{self.port}"}, cwd=self.work)
        self.addCleanup(door.close)
        support.wait_until(lambda: support.listening(self.port), what="the door listening")
        support.wait_until(lambda: "Waiting for a caller" in door.capture().split("\n")[24],
                           what="the waiting line on the bottom row")
        rows = door.capture().split("\n")
        # Columns 11 to 69, rows 8 to 12.
        self.assertEqual(rows[7][10:69], "\u2554" + "\u2550" * 57 + "\u2557")
        for row in rows[8:11]:
            self.assertEqual((row[10], row[68]), ("\u2551", "\u2551"), row)
        self.assertIn("CANT FIND ADVERT.CFG...CREATING NEW!", rows[9])
        self.assertEqual(rows[11][10:69], "\u255a" + "\u2550" * 57 + "\u255d")
        door.send_keys("Escape")
        support.wait_until(lambda: "ZaRN!ADVERTS (c) ZaRN Crew!" in door.capture(),
                           what="the menu of a local session")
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
