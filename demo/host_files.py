#!/usr/bin/env python3
"""Writes host BBS files for the door: a MODEM.RA record (1159 bytes, byte 0 the 1-based
serial port) and EXITINFO.BBS records (2363 bytes) of any caller. Usable as a module by the
tests (modem_record, exitinfo_record) and from the command line:

  host_files.py modem FILE [--port N] [--records N] [--extra BYTES]
  host_files.py exitinfo FILE [--name S] [--handle S] [--baud N] [--lines N]
                [--last-time S] [--last-date S] [--birth S] [--attrib N] [--attrib2 N]
                [--arq] [--records N] [--extra BYTES]

--records repeats the record (the door keeps the last); --extra appends that many bytes of a
part record (the door then ends with exit code 100). Strings are code page 437.
"""

import argparse
import struct
import sys

MODEM_SIZE = 1159
EXITINFO_SIZE = 2363


def modem_record(port=1):
    r = bytearray(MODEM_SIZE)
    r[0] = port & 0xFF
    return bytes(r)


def _put_string(r, offset, text, capacity):
    data = text.encode("cp437")[:capacity]
    r[offset] = len(data)
    r[offset + 1:offset + 1 + len(data)] = data


def exitinfo_record(name="", handle="", baud=0, lines=25, last_time="", last_date="",
                    birth="", attrib=0, attrib2=0, arq=False):
    r = bytearray(EXITINFO_SIZE)
    struct.pack_into("<H", r, 0, baud & 0xFFFF)
    _put_string(r, 241, name, 35)
    _put_string(r, 507, handle, 35)
    _put_string(r, 660, last_time, 5)
    _put_string(r, 666, last_date, 8)
    r[675] = attrib & 0xFF
    r[676] = attrib2 & 0xFF
    struct.pack_into("<H", r, 723, lines & 0xFFFF)
    _put_string(r, 1137, birth, 8)
    r[1971] = 1 if arq else 0
    return bytes(r)


def main(argv):
    p = argparse.ArgumentParser(description="Write MODEM.RA or EXITINFO.BBS records.")
    sub = p.add_subparsers(dest="kind", required=True)
    m = sub.add_parser("modem")
    e = sub.add_parser("exitinfo")
    for q in (m, e):
        q.add_argument("file")
        q.add_argument("--records", type=int, default=1)
        q.add_argument("--extra", type=int, default=0)
    m.add_argument("--port", type=int, default=1)
    e.add_argument("--name", default="")
    e.add_argument("--handle", default="")
    e.add_argument("--baud", type=int, default=0)
    e.add_argument("--lines", type=int, default=25)
    e.add_argument("--last-time", default="")
    e.add_argument("--last-date", default="")
    e.add_argument("--birth", default="")
    e.add_argument("--attrib", type=int, default=0)
    e.add_argument("--attrib2", type=int, default=0)
    e.add_argument("--arq", action="store_true")
    a = p.parse_args(argv)
    if a.kind == "modem":
        record = modem_record(a.port)
    else:
        record = exitinfo_record(a.name, a.handle, a.baud, a.lines, a.last_time, a.last_date,
                                 a.birth, a.attrib, a.attrib2, a.arq)
    data = record * a.records + record[:a.extra]
    with open(a.file, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(sys.argv[1:])
