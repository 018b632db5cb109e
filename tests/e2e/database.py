"""A private PostgreSQL server for the database state's tables, and two
machines to run nodes on: network namespaces with a link each to the
server's, each with a host name of its own."""

import glob
import os
import shutil
import socket
import subprocess
import tempfile
import time

import pytest

import harness

PASSWORD_USER = "pwuser"


def server_programs():
    """The directory of Debian's postgres and initdb; skips without them,
    but fails where every suite must run (CI)."""
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/postgres"),
                   key=lambda p: int(p.split("/")[4]))
    if not found:
        why = "PostgreSQL is not installed (apt-get install postgresql)"
        if os.environ.get("QUENDAL_REQUIRE_ALL"):
            pytest.fail(why)
        pytest.skip(why)
    return os.path.dirname(found[-1])


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    """initdb'd into a temporary directory as an unprivileged user, on a
    port of its own; trust for every user but PASSWORD_USER."""

    def __init__(self):
        self.bin = server_programs()
        self.root = tempfile.mkdtemp(prefix="quendal-pg-")
        self.data = os.path.join(self.root, "data")
        self.port = free_port()
        as_user = {}
        if os.geteuid() == 0:  # initdb refuses root
            os.chown(self.root, harness.NOBODY, harness.NOBODY)
            as_user = {"preexec_fn": harness.run_as_nobody}
        self.as_user = as_user
        subprocess.run([f"{self.bin}/initdb", "-D", self.data, "-U", "quendal", "-A", "trust",
                        "--no-sync"], check=True, stdout=subprocess.DEVNULL, **as_user)
        with open(os.path.join(self.data, "pg_hba.conf"), "w") as f:
            f.write("local all all trust\n"
                    f"host all {PASSWORD_USER} 0.0.0.0/0 scram-sha-256\n"
                    "host all all 0.0.0.0/0 trust\n")
        with open(os.path.join(self.data, "postgresql.conf"), "a") as f:
            f.write(f"port = {self.port}\nlisten_addresses = '*'\n"
                    f"unix_socket_directories = '{self.root}'\n"
                    "max_connections = 400\nfsync = off\nsynchronous_commit = off\n"
                    "full_page_writes = off\nshared_buffers = 32MB\n")
        self.pg_ctl("start")
        self.sql(f"CREATE ROLE {PASSWORD_USER} LOGIN PASSWORD 'Sw0rdf1sh'")
        self.sql("CREATE ROLE norights LOGIN")

    def pg_ctl(self, action, *more):
        subprocess.run([f"{self.bin}/pg_ctl", "-D", self.data, "-l",
                        os.path.join(self.root, "log"), "-w", "-m", "fast", action, *more],
                       check=True, stdout=subprocess.DEVNULL, **self.as_user)

    def uri(self, host="127.0.0.1", user="quendal", password=None, database="postgres"):
        secret = f":{password}" if password is not None else ""
        return f"postgresql://{user}{secret}@{host}:{self.port}/{database}"

    def sql(self, statement, database="postgres"):
        """The rows psql prints, one a line, fields split by |."""
        p = subprocess.run([f"{self.bin}/psql" if os.path.exists(f"{self.bin}/psql") else "psql",
                            "-X", "-A", "-t", "-q", "-h", self.root, "-p", str(self.port),
                            "-U", "quendal", "-d", database, "-v", "ON_ERROR_STOP=1",
                            "-c", statement],
                           check=True, stdout=subprocess.PIPE, text=True)
        return [line.split("|") for line in p.stdout.splitlines() if line]

    def reset(self):
        """A database of the case's own: no tables, no rows."""
        self.sql("DROP DATABASE IF EXISTS bbs WITH (FORCE)")
        self.sql("CREATE DATABASE bbs")
        self.sql(f"GRANT ALL ON SCHEMA public TO {PASSWORD_USER}", database="bbs")

    def close(self):
        try:
            self.pg_ctl("stop")
        finally:
            shutil.rmtree(self.root, ignore_errors=True)


class Machines:
    """Two network namespaces, a and b, each linked to this one by a veth
    pair; this side's ends are the server's addresses for each."""

    def __init__(self):
        harness.require("ip", "iproute2")
        harness.require("unshare", "util-linux")
        if os.geteuid() != 0:
            pytest.skip("network namespaces need root")
        tag = os.getpid() % 100000
        subnet = 150 + os.getpid() % 100
        self.names = {}
        self.gateway = {}
        self.links = {}
        for index, machine in enumerate("ab", start=1):
            ns, here, there = f"qd{tag}{machine}", f"qd{tag}{machine}0", f"qd{tag}{machine}1"
            net = f"10.{subnet}.{index}"
            for command in (["ip", "netns", "add", ns],
                            ["ip", "link", "add", here, "type", "veth", "peer", "name", there],
                            ["ip", "link", "set", there, "netns", ns],
                            ["ip", "addr", "add", f"{net}.1/24", "dev", here],
                            ["ip", "link", "set", here, "up"],
                            ["ip", "netns", "exec", ns, "ip", "addr", "add", f"{net}.2/24",
                             "dev", there],
                            ["ip", "netns", "exec", ns, "ip", "link", "set", there, "up"],
                            ["ip", "netns", "exec", ns, "ip", "link", "set", "lo", "up"]):
                subprocess.run(command, check=True)
            self.names[machine] = ns
            self.gateway[machine] = f"{net}.1"
            self.links[machine] = there

    def prefix(self, machine):
        """What runs a command on the machine, under its host name."""
        return ["ip", "netns", "exec", self.names[machine], "unshare", "--uts", "sh", "-c",
                'hostname "$0" && exec "$@"', f"machine-{machine}"]

    def link(self, machine, state):
        subprocess.run(["ip", "netns", "exec", self.names[machine], "ip", "link", "set",
                        self.links[machine], state], check=True)

    def close(self):
        for ns in self.names.values():
            subprocess.run(["ip", "netns", "del", ns], check=False)
        deadline = time.monotonic() + 5
        for machine in self.names:  # the peer goes with its namespace
            here = self.names[machine] + "0"
            while subprocess.run(["ip", "link", "show", here], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL).returncode == 0:
                if time.monotonic() > deadline:
                    subprocess.run(["ip", "link", "del", here], check=False)
                    break
                time.sleep(0.05)
