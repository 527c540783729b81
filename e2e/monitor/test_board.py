"""zarnad-sysop DIR in tmux: the board of three doors with telnet callers in different
places, following a caller from the menu into an advert, attaching to one door and coming
back to the board; a node that ends leaves the board, and the terminal is put back."""

import os
import unittest

import support
from nodekit import DOWN, SECOND_ROW_BAR, Node, sockets_dir, start_nodes


class BoardTest(unittest.TestCase):
    def setUp(self):
        self.sockets = sockets_dir(self)
        self.nodes = start_nodes(self, self.sockets, 3)

    def board(self, where=None):
        tmux = support.Tmux(f"{support.program('zarnad-sysop')} {where or self.sockets}",
                            height=26)
        self.addCleanup(tmux.close)
        return tmux

    def row_of(self, tmux, node):
        for row in tmux.rows()[3:22]:
            if row[1:7].strip() == f"{node}" or row[2:7].strip() == f"{node}":
                return row
        return ""

    def wait_node(self, tmux, node, *texts):
        support.wait_until(lambda: all(t in self.row_of(tmux, node) for t in texts), timeout=30,
                           what=f"node {node}'s row showing {texts}: {tmux.rows()}")

    def test_board_follows_attaches_and_comes_back(self):
        self.nodes[1].telnet.send(DOWN)  # node 2: the second board
        self.nodes[1].telnet.expect(SECOND_ROW_BAR)
        self.nodes[1].telnet.send(b"\r")  # into its advert
        board = self.board()
        self.wait_node(board, 1, "Caller 1", "menu")
        self.wait_node(board, 2, "Caller 2", "Rust & Ember")
        self.wait_node(board, 3, "Caller 3", "menu")
        self.assertIn("ZARN!AD nodes", board.rows()[0])

        # The caller of node 3 goes into the first board's advert: the row follows.
        self.nodes[2].telnet.send(b"\r")
        self.wait_node(board, 3, "Lantern Cove BBS")

        # Down twice to node 3, Enter attaches: its screen with the advert's prompt.
        board.send_keys("Down")
        board.send_keys("Down")
        board.send_keys("Enter")
        support.wait_until(lambda: "Ctrl-] back to the board" in board.rows()[0], timeout=30,
                           what=f"the attached door's screen: {board.rows()}")
        # Enter at the prompt goes to the caller's door from the sysop's keyboard.
        board.send_keys("Enter")
        support.wait_until(lambda: "Lantern Cove BBS" in "".join(board.rows()[7:9]), timeout=30,
                           what=f"the menu on the attached screen: {board.rows()}")

        board.send_keys("C-]")
        self.wait_node(board, 3, "Caller 3", "menu")
        self.assertIn("Node 3: detached; the door goes on.", board.rows()[24])

        # A door that ends leaves the board.
        self.nodes[0].stop()
        support.wait_until(lambda: self.row_of(board, 1) == "", timeout=30,
                           what=f"node 1 gone from the board: {board.rows()}")
        board.send_keys("Escape")
        self.assertEqual(board.exit_code(), 0)
        self.assertIn("zarnad-sysop: the board is closed; the doors go on.", board.capture())
        self.assertEqual(board._tmux("display-message", "-p", "-t", "0",
                                     "#{alternate_on}").stdout.strip(), "0")

    def test_a_pattern_picks_its_nodes(self):
        waiting = Node(self, self.sockets, 4)  # no caller yet
        support.wait_until(waiting.ready, timeout=60, what="node 4 listening")
        os.symlink(self.nodes[0].socket, os.path.join(self.sockets, "node5.sock"))  # passed over
        board = self.board(f"{self.sockets}/node%N.sock")
        for n in (1, 2, 3):
            self.wait_node(board, n, f"Caller {n}", "menu")
        self.wait_node(board, 4, "waiting for a caller")
        self.assertEqual(self.row_of(board, 5), "")


if __name__ == "__main__":
    unittest.main()
