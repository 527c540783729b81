"""zarnad-web in headless Chromium: the page opened with its token shows three doors with
telnet callers, opens one, reads its menu in the terminal widget, sends Down and the bar
moves at the caller; the leave button gives the seat back. Without the token the server
answers 403. A screenshot of the page is left in the build folder to be looked at."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.request

try:
    from selenium import webdriver
except ImportError:  # Debian's python3-selenium belongs to Debian's own interpreter
    if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    raise
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import support  # noqa: E402
from nodekit import DOWN, SECOND_ROW_BAR, sockets_dir, start_nodes  # noqa: E402

WAIT = 60  # a busy machine's browser can take its time; every wait ends at what it needs


def start_web(test, sockets):
    port = support.free_port()
    proc = subprocess.Popen([support.program("zarnad-web"), "--listen", f"127.0.0.1:{port}",
                             sockets], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def stop():
        if proc.poll() is None:
            proc.terminate()
        proc.wait(timeout=10)
        proc.stdout.close()
        proc.stderr.close()
    test.addCleanup(stop)
    url = proc.stdout.readline().strip()
    test.assertTrue(url.startswith(f"http://127.0.0.1:{port}/?token="), url)
    return proc, url


def browser(test):
    chromium = os.environ.get("ZARN_CHROMIUM") or shutil.which("chromium") or \
        shutil.which("chromium-browser")
    driver_path = os.environ.get("ZARN_CHROMEDRIVER") or shutil.which("chromedriver")
    if not chromium or not driver_path:
        test.fail("needs chromium and chromedriver (scripts/install-deps --tests)")
    profile = tempfile.mkdtemp(prefix="zarn-chromium-")
    test.addCleanup(shutil.rmtree, profile, True)
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--window-size=1100,1000", f"--user-data-dir={profile}"):
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium will not start as root without it
    driver = webdriver.Chrome(service=Service(driver_path), options=options)
    test.addCleanup(driver.quit)
    return driver


def board_rows(page):
    """The board's rows as the page shows them (read at once: the page redraws each second)."""
    return page.execute_script(
        "return [...document.querySelectorAll('#nodes tr.node')].map(r => r.innerText)")


def screen_text(page):
    return page.execute_script("return window.zarnScreenText()")


class WebTest(unittest.TestCase):
    def test_no_token_no_page(self):
        sockets = sockets_dir(self)
        _, url = start_web(self, sockets)
        base = url.split("?")[0]
        for target in (base, base + "?token=wrong", base + "xterm.js", base + "ws"):
            with self.assertRaises(urllib.error.HTTPError) as refused:
                urllib.request.urlopen(target, timeout=WAIT)
            self.assertEqual(refused.exception.code, 403, target)
        with urllib.request.urlopen(url, timeout=WAIT) as page:
            self.assertEqual(page.status, 200)

    def test_board_screen_and_keys_in_the_browser(self):
        sockets = sockets_dir(self)
        nodes = start_nodes(self, sockets, 3)
        nodes[1].telnet.send(DOWN)
        nodes[1].telnet.expect(SECOND_ROW_BAR)
        nodes[1].telnet.send(b"\r")  # node 2 in an advert
        _, url = start_web(self, sockets)
        page = browser(self)
        page.get(url)
        wait = WebDriverWait(page, WAIT)

        def rows(_=None):
            return board_rows(page)
        wait.until(lambda _: len(rows()) == 3 and "Rust & Ember" in rows()[1]
                   and all(f"Caller {n}" in rows()[n - 1] for n in (1, 2, 3)))
        self.assertIn("menu", rows()[0])

        page.find_elements(By.CSS_SELECTOR, "#nodes tr.node")[0].click()
        screen = lambda: screen_text(page)  # noqa: E731
        wait.until(lambda _: "Lantern Cove BBS" in screen())
        wait.until(lambda _: "attached" in "".join(rows()))  # the board shows the seat taken
        self.assertIn("Rust & Ember", screen())

        # Down typed in the widget moves the bar at the caller's.
        page.find_element(By.CSS_SELECTOR, ".xterm-helper-textarea").send_keys(Keys.ARROW_DOWN)
        nodes[0].telnet.expect(SECOND_ROW_BAR, timeout=WAIT)

        shots = os.path.join(support.BUILD, "e2e-shots")
        os.makedirs(shots, exist_ok=True)
        page.save_screenshot(os.path.join(shots, "web-monitor.png"))

        page.find_element(By.ID, "leave").click()
        wait.until(lambda _: "detached" in page.find_element(By.ID, "news").text)
        wait.until(lambda _: "attached" not in rows()[0])

    def test_the_buttons_shell_chat_and_hang_up(self):
        """Shell runs the sysop's program on a pseudo terminal shown in the widget; Chat and
        Hang up are the door's own keys."""
        sockets = sockets_dir(self)
        os.environ["COMSPEC"] = "/bin/sh"
        self.addCleanup(os.environ.pop, "COMSPEC")
        node = start_nodes(self, sockets, 1)[0]
        _, url = start_web(self, sockets)
        page = browser(self)
        page.get(url)
        wait = WebDriverWait(page, WAIT)
        wait.until(lambda _: len(board_rows(page)) == 1)
        page.find_elements(By.CSS_SELECTOR, "#nodes tr.node")[0].click()
        wait.until(lambda _: "Lantern Cove BBS" in screen_text(page))

        page.find_element(By.ID, "shell").click()
        node.telnet.expect(b"Sysop is shelled to DOS, please wait...", timeout=WAIT)
        wait.until(lambda _: "sysop's shell" in board_rows(page)[0])
        keys = page.find_element(By.CSS_SELECTOR, ".xterm-helper-textarea")
        keys.send_keys("echo shelled-$((6*7))\n")
        wait.until(lambda _: "shelled-42" in screen_text(page))
        keys.send_keys("exit\n")
        node.telnet.expect(b"Sysop has returned, thank you for waiting.", timeout=WAIT)
        # Back from the shell, the door draws its menu again on both screens.
        wait.until(lambda _: "Lantern Cove BBS" in screen_text(page)
                   and "shelled-42" not in screen_text(page))

        page.find_element(By.ID, "chat").click()
        node.telnet.expect(b"SysOp entering chat mode...", timeout=WAIT)
        wait.until(lambda _: "chat with the sysop" in board_rows(page)[0])
        page.find_element(By.ID, "hangup").click()
        self.assertEqual(node.proc.wait(timeout=WAIT), 5)
        wait.until(lambda _: "the door has ended" in page.find_element(By.ID, "news").text)
        wait.until(lambda _: board_rows(page) == [])


if __name__ == "__main__":
    unittest.main()
