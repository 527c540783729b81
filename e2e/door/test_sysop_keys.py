"""The sysop's keys with a telnet caller in the menu: Alt-C opens the split-screen chat, both
sides type, ESC ends it and the door with exit code 5; Alt-H drops the caller's connection
and the door ends with 5. No byte of the caller reaches the sysop's keys or the sysop's
terminal as a control sequence."""

import unittest

import support
from test_menu import FIRST_ROW_BAR, SECOND_ROW_BAR, vt_screen


ESC = b"\x1b"
CHAT_READY = "Press Ctrl + R to re-draw screen and Ctrl + W to clear your screen".encode() + \
    ESC + b"[0m" + ESC + b"[1;33;40m" + ESC + b"[2;1H"
CLOSED = b"Connection closed by foreign host"


def caller_screen(data):
    return [line.rstrip() for line in vt_screen(data)]


class SysopKeysTest(unittest.TestCase):
    def setUp(self):
        self.work = support.host_dir(self, attrib=4)  # ANSI
        self.port = support.free_port()
        # With tmux's alternate screen off, the door's last screen stays after it has ended.
        zarnad = support.program("demo/zarnad")
        command = f"sh -c 'tmux set-option -w alternate-screen off; exec {zarnad}'"
        self.door = support.Tmux(command, env={"ZARN_COM1": f"listen:{self.port}"},
                                 cwd=self.work)
        self.addCleanup(self.door.close)
        support.wait_until(lambda: support.listening(self.port), what="the door listening")
        self.telnet = support.Telnet(self.port)
        self.addCleanup(self.telnet.close)
        self.telnet.expect(FIRST_ROW_BAR)
        self.wait_sysop("Lantern Cove BBS", 7)

    def sysop_screen(self):
        return [line.rstrip() for line in self.door.capture().split("\n")[:25]]

    def wait_sysop(self, text, row):
        support.wait_until(lambda: text in self.sysop_screen()[row - 1],
                           what=f"{text!r} on row {row} of the sysop's screen")

    def test_chat_from_the_menu(self):
        self.door.send_keys("M-c")
        self.telnet.expect(b"SysOp entering chat mode...")
        self.telnet.expect(CHAT_READY)
        self.wait_sysop("\u25a0SYSOP\u25a0", 1)
        self.wait_sysop("\u25a0Test Caller\u25a0", 12)

        self.door.send_keys("hello caller", literal=True)
        self.telnet.expect(b"hello caller")
        self.telnet.send(b"hi sysop")
        self.wait_sysop("hi sysop", 13)
        self.door.send_keys("Enter")
        self.door.send_keys("second line", literal=True)
        self.telnet.expect(b"second line")
        # The caller's ESC and a sequence for the sysop's terminal are text in the chat.
        self.telnet.send(ESC + b"[2J" + ESC + b"]0;title\x07!")
        self.wait_sysop("hi sysop[2J]0;title!", 13)
        self.telnet.expect(b"[2J]0;title!")
        # A full line moves its last word to the next row, on both screens.
        self.telnet.send(b"\rx" + b"word " * 17)
        self.wait_sysop("word word", 15)
        self.door.send_keys("M-c")  # no second chat
        self.door.send_keys("!", literal=True)
        self.telnet.expect(b"!")
        self.wait_sysop("second line!", 3)

        caller = caller_screen(self.telnet.output)
        self.assertEqual(caller[0].strip(), "\u25a0SYSOP\u25a0")
        self.assertEqual(caller[1], "hello caller")
        self.assertEqual(caller[2], "second line!")
        self.assertEqual(caller[12], "hi sysop[2J]0;title!")
        self.assertEqual(caller[13], "x" + "word " * 14 + "word")
        self.assertEqual(caller[14], "word word")
        self.assertEqual(caller[:23], self.sysop_screen()[:23])

        self.door.send_keys("Escape")
        self.telnet.expect(b"One moment...")
        self.assertEqual(self.door.exit_code(), 5)
        self.telnet.expect(CLOSED)
        self.assertIn("One moment...", self.door.capture())

    def test_caller_hanging_up_during_the_chat_ends_the_door_with_5(self):
        self.door.send_keys("M-c")
        self.telnet.expect(CHAT_READY)
        self.wait_sysop("\u25a0SYSOP\u25a0", 1)
        self.telnet.kill()
        self.assertEqual(self.door.exit_code(), 5)
        self.assertIn("\u25a0 Carrier lost!", self.door.capture())

    def test_alt_h_in_the_menu_hangs_up(self):
        self.door.send_keys("M-h")
        self.telnet.expect(CLOSED)
        self.assertEqual(self.door.exit_code(), 5)
        self.assertIn("\u25a0 Carrier lost!", self.door.capture())

    def test_the_callers_alt_keys_do_nothing(self):
        # What the sysop's terminal sends for Alt-C, Alt-H and Alt-J, and a 0 before each
        # scan code as the local keyboard's extended keys come.
        self.telnet.send(ESC + b"c" + ESC + b"h" + ESC + b"j" + b"\x00.\x00#\x00$")
        self.telnet.send(ESC + b"[B")
        self.telnet.expect(SECOND_ROW_BAR)
        self.assertNotIn(b"chat mode", self.telnet.output)
        self.telnet.send(b"\x18")
        self.assertEqual(self.door.exit_code(), 0)


if __name__ == "__main__":
    unittest.main()
