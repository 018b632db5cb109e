"""What the throughput benches share: a door's output read to the line's end,
timed from a mark the door writes first, so that the start-up is not in it."""

import select
import time


def after_mark(sock, mark, timeout=10):
    """Reads sock to its end: the count of bytes after mark, and the seconds
    from mark's arrival to the end."""
    got, start, total = b"", None, 0
    while True:
        select.select([sock], [], [], timeout)
        chunk = sock.recv(1 << 16)
        if not chunk:
            break
        if start is None:
            got += chunk
            if mark in got:
                start = time.monotonic()
                total = len(got) - got.index(mark) - len(mark)
        else:
            total += len(chunk)
    assert start is not None, "the door's mark never came"
    return total, time.monotonic() - start
