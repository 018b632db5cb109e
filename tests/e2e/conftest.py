"""pytest set-up for the end-to-end tables: the programs under test come from
the command line (CTest passes the built files), each case gets a node
directory of its own under tmp_path."""

import itertools
import os
import stat
import shutil
import signal
import tempfile

import pytest

import harness

# The programs under test treat a signal they were started ignoring as none
# (nohup), and the cases expect their defaults: a run started in the
# background of a non-interactive shell (SIGINT, SIGQUIT ignored) or under
# nohup (SIGHUP) gets them back here, and every program a case starts
# inherits them.
for _number in (signal.SIGHUP, signal.SIGQUIT, signal.SIGTERM):
    if signal.getsignal(_number) == signal.SIG_IGN:
        signal.signal(_number, signal.SIG_DFL)
if signal.getsignal(signal.SIGINT) == signal.SIG_IGN:
    signal.signal(signal.SIGINT, signal.default_int_handler)


def pytest_addoption(parser):
    parser.addoption("--quendal", required=True)
    parser.addoption("--recorder", required=True)
    parser.addoption("--pcbsys", required=True)
    parser.addoption("--wine", action="append",
                     help="run the Windows build with this Wine loader; once per word of a "
                          "command that runs it (--wine=setarch --wine=-R --wine=wine64)")


@pytest.fixture(scope="session")
def platform(request):
    option = request.config.getoption
    paths = [os.path.abspath(option(name)) for name in ("quendal", "recorder", "pcbsys")]
    wine = option("wine")
    return harness.Windows(*paths, wine) if wine else harness.Posix(*paths)


@pytest.fixture
def make_node(platform, tmp_path):
    """make_node(record=..., files=...) makes a fresh node; the default record
    is the standard caller, None leaves PCBOARD.SYS out."""
    counter = itertools.count()

    def make(record=b"", files=None):
        return harness.Node(platform, tmp_path / f"node{next(counter)}",
                            record=harness.caller() if record == b"" else record, files=files)

    return make


@pytest.fixture
def node(make_node):
    return make_node()


@pytest.fixture
def posix_only(platform):
    if platform.windows:
        pytest.skip("POSIX behaviour: Windows has no such case")


@pytest.fixture
def windows_only(platform):
    if not platform.windows:
        pytest.skip("Windows behaviour")


def reachable_by_others(path):
    """True when a user who is neither owner nor in the group may run path:
    every folder above it searchable by others, the file executable."""
    path = os.path.abspath(path)
    while True:
        if not os.stat(path).st_mode & stat.S_IXOTH:
            return False
        parent = os.path.dirname(path)
        if parent == path:
            return True
        path = parent


@pytest.fixture
def nobody_can_run(platform):
    """Skips a case that runs the programs as uid 65534 when the build lies
    where that user cannot reach it (a clone under a private folder)."""
    if not platform.windows and os.geteuid() == 0:
        for program in (platform.quendal, platform.pcbsys):
            if not reachable_by_others(program):
                pytest.skip(f"uid 65534 cannot reach {program}")


@pytest.fixture
def user_node(platform, nobody_can_run):
    """user_node() gives (node, preexec_fn) for a run as an ordinary user, to
    whom file modes apply: as root, a world-writable node outside tmp_path
    (which only its owner may enter) and a drop to uid 65534."""
    made = []

    def make(record=b""):
        record = harness.caller() if record == b"" else record
        base = tempfile.mkdtemp(prefix="quendal-e2e-")
        made.append(base)
        if platform.windows or os.geteuid() != 0:
            return harness.Node(platform, os.path.join(base, "node"), record=record), None
        os.chmod(base, 0o755)
        node = harness.Node(platform, os.path.join(base, "node"), record=record)
        os.chmod(node.dir, 0o777)
        for name in os.listdir(node.dir):
            os.chmod(node.path(name), 0o755 if name == platform.door else 0o644)
        return node, harness.run_as_nobody

    yield make
    for base in made:
        shutil.rmtree(base, ignore_errors=True)
