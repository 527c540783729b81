// The node board and one node's screen, over one WebSocket to zarnad-web. The server sends
// JSON: {"t":"nodes"} with the board, {"t":"attached","rows":N}, {"t":"screen","d":BYTES}
// and {"t":"ended","why":TEXT}. The page sends "o" and a socket's name to open a node,
// "k" and the widget's bytes for typed keys, "b" and chat|hangup|shell for a button, "l" to
// leave.
"use strict";
(function () {
  const token = new URLSearchParams(location.search).get("token") || "";
  const vga = ["#000000", "#aa0000", "#00aa00", "#aa5500", "#0000aa", "#aa00aa", "#00aaaa",
               "#aaaaaa", "#555555", "#ff5555", "#55ff55", "#ffff55", "#5555ff", "#ff55ff",
               "#55ffff", "#ffffff"];
  const names = ["black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"];
  const theme = { background: vga[0], foreground: vga[7], cursor: vga[7] };
  names.forEach((n, i) => {
    theme[n] = vga[i];
    theme["bright" + n[0].toUpperCase() + n.slice(1)] = vga[i + 8];
  });
  const term = new Terminal({ cols: 80, rows: 25, theme: theme, scrollback: 0,
                              fontFamily: '"DejaVu Sans Mono", monospace', fontSize: 15,
                              customGlyphs: true, allowProposedApi: false });
  term.open(document.getElementById("terminal"));

  let board = { now: 0, nodes: [] }, clockOffset = 0, chosen = null, open = null;
  const updates = [];  // when screen updates came (for the benchmark and the tests)
  window.zarnUpdates = updates;
  window.zarnScreenText = function () {
    const b = term.buffer.active, rows = [];
    for (let y = 0; y < term.rows; ++y) {
      const line = b.getLine(y);
      rows.push(line ? line.translateToString(true) : "");
    }
    return rows.join("\n");
  };

  const ws = new WebSocket((location.protocol === "https:" ? "wss://" : "ws://") + location.host +
                           "/ws?token=" + encodeURIComponent(token));
  function send(text) { if (ws.readyState === WebSocket.OPEN) ws.send(text); }
  function news(text) { document.getElementById("news").textContent = text; }

  function age(seconds) {
    if (seconds < 0) seconds = 0;
    if (seconds < 100) return seconds + "s";
    if (seconds < 6000) return Math.floor(seconds / 60) + "m";
    if (seconds < 48 * 3600) return Math.floor(seconds / 3600) + "h";
    return Math.floor(seconds / 86400) + "d";
  }
  function caller(n) {
    if (n.state !== "watching" || n.place === "waiting" || n.place === "starting") return "";
    if (!n.handle || n.handle === n.caller) return n.caller;
    if (!n.caller) return n.handle;
    return n.caller + " (" + n.handle + ")";
  }

  // Rows are kept and only their texts change, so that a click never falls between a row
  // that goes and the one that takes its place.
  function drawBoard() {
    const body = document.getElementById("nodes");
    const now = Math.floor(Date.now() / 1000) + clockOffset;
    if (board.nodes.length === 0) {
      body.textContent = "";
      const row = body.insertRow();
      row.className = "empty";
      const cell = row.insertCell();
      cell.colSpan = 7;
      cell.textContent = "No door serves its screen here yet.";
      return;
    }
    for (const row of [...body.rows]) if (!row.dataset.socket) row.remove();
    board.nodes.forEach((n, i) => {
      let row = body.rows[i];
      if (!row || row.dataset.socket !== n.socket) {
        row = body.insertRow(i);
        row.dataset.socket = n.socket;
        for (let c = 0; c < 7; ++c) row.insertCell();
        row.addEventListener("click", () => openNode(n.socket));
      }
      const watching = n.state === "watching";
      const withCaller = watching && n.place !== "waiting" && n.place !== "starting";
      row.className = "node" + (n.socket === chosen ? " chosen" : "") + (watching ? "" : " quiet");
      const cells = [String(n.node), caller(n), n.where, watching ? age(now - n.since) : "",
                     withCaller && n.lastkey ? age(now - n.lastkey) : "",
                     watching ? n.line + (n.baud ? " " + n.baud : "") : "",
                     watching && n.sysop ? "attached" : ""];
      cells.forEach((text, c) => {
        if (row.cells[c].textContent !== text) row.cells[c].textContent = text;
      });
    });
    while (body.rows.length > board.nodes.length) body.deleteRow(board.nodes.length);
  }

  function openNode(socket) {
    chosen = socket;
    open = socket;
    news("");
    const n = board.nodes.find((x) => x.socket === socket);
    document.getElementById("title").textContent = "Node " + (n ? n.node : "?") + " - opening...";
    document.getElementById("viewer").hidden = false;
    term.reset();
    send("o" + socket);
    drawBoard();
  }

  ws.onmessage = (event) => {
    const m = JSON.parse(event.data);
    if (m.t === "nodes") {
      board = m;
      clockOffset = m.now - Math.floor(Date.now() / 1000);
      drawBoard();
    } else if (m.t === "attached") {
      const n = board.nodes.find((x) => x.socket === open);
      document.getElementById("title").textContent =
          "Node " + (n ? n.node : "?") + " - attached (Ctrl-] or Leave to leave)";
      if (term.rows !== m.rows) term.resize(80, m.rows);
      term.focus();
    } else if (m.t === "screen") {
      // Stamped when the widget has taken the bytes and the next frame shows them.
      term.write(m.d, () => requestAnimationFrame(() => updates.push(performance.timeOrigin + performance.now())));
    } else if (m.t === "ended") {
      news(m.why);
      document.getElementById("title").textContent = "";
      document.getElementById("viewer").hidden = true;
      open = null;
    }
  };
  ws.onclose = () => news("The connection to zarnad-web has ended: reload the page.");

  term.onData((data) => send("k" + data));
  for (const button of ["chat", "hangup", "shell"])
    document.getElementById(button).addEventListener("click", () => { send("b" + button); term.focus(); });
  document.getElementById("leave").addEventListener("click", () => send("l"));
  setInterval(drawBoard, 1000);  // the since and idle columns; the server sends only news
})();
