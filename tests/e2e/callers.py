"""The caller's side of a relayed line: the launcher on a pty of its own, as
a caller's session would start it."""

import os
import pty
import select
import subprocess
import time
import tty

import pytest


class Caller:
    """The launcher on a terminal of its own (a pty), as a caller's session:
    its standard error to a file."""

    def __init__(self, node, args, env=None, preexec=None):
        self.node = node
        environment = {"PATH": os.environ["PATH"], "COMSPEC": "/bin/sh", "LANG": "C.UTF-8"}
        environment.update(env or {})
        self.master, slave = pty.openpty()
        tty.setraw(slave)
        self.err = open(node.path("LAUNCHER.ERR"), "wb")
        self.p = subprocess.Popen([node.platform.quendal] + list(args), cwd=node.dir,
                                  env=environment, stdin=slave, stdout=slave, stderr=self.err,
                                  start_new_session=True, preexec_fn=preexec)
        os.close(slave)
        self.out = b""

    def read_until(self, wanted, timeout=15):
        deadline = time.monotonic() + timeout
        while wanted not in self.out:
            left = deadline - time.monotonic()
            assert left > 0, (wanted, self.out[-400:])
            if select.select([self.master], [], [], left)[0]:
                try:
                    chunk = os.read(self.master, 65536)
                except OSError:
                    chunk = b""
                assert chunk, (wanted, self.out[-400:])
                self.out += chunk

    def read_to_end(self, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if select.select([self.master], [], [], 0.2)[0]:
                try:
                    chunk = os.read(self.master, 65536)
                except OSError:
                    return
                if not chunk:
                    return
                self.out += chunk
            elif self.p.poll() is not None:
                return

    def send(self, data):
        os.write(self.master, data)

    def finish(self, timeout=20):
        self.read_to_end(timeout)
        rc = self.p.wait(timeout=timeout)
        self.err.close()
        return rc, open(self.node.path("LAUNCHER.ERR"), "rb").read()

    def hang_up(self, timeout=15):
        """The caller's connection drops: (status, standard error, seconds
        until the launcher ended)."""
        started = time.monotonic()
        os.close(self.master)
        rc = self.p.wait(timeout=timeout)
        took = time.monotonic() - started
        self.err.close()
        return rc, open(self.node.path("LAUNCHER.ERR"), "rb").read(), took

    def close(self):
        if self.p.poll() is None:
            self.p.kill()
            self.p.wait()
        try:
            os.close(self.master)
        except OSError:
            pass


@pytest.fixture
def caller_line():
    made = []

    def make(node, args, env=None, preexec=None):
        c = Caller(node, args, env, preexec)
        made.append(c)
        return c

    yield make
    for c in made:
        c.close()
