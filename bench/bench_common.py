"""What the benchmark scripts share: the build folder, a private network
namespace, CPU time of a process, readiness of receivers, the machine's
cores and load."""
import os
import subprocess
import sys
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("DULMO_BUILD", os.path.join(TOP, "build"))
TICK = os.sysconf("SC_CLK_TCK")
sys.path.insert(0, os.path.join(TOP, "tests", "e2e"))


def in_private_network(script, argv):
    """Runs script again inside scripts/netns-run unless it already is."""
    if os.environ.get("DULMO_BENCH_INSIDE") == "1":
        return
    env = dict(os.environ, DULMO_BENCH_INSIDE="1", DULMO_BUILD=BUILD)
    sys.exit(subprocess.call([os.path.join(TOP, "scripts", "netns-run"), sys.executable, script]
                             + argv[1:], env=env))


def program(name):
    return os.path.join(BUILD, name)


def cpu_seconds(pid):
    """User and system CPU of a process (or "pid/task/tid") so far."""
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def sockets_on_port(port):
    """UDP sockets bound to port, from /proc/net/udp."""
    local = ":%04X" % port
    count = 0
    with open("/proc/net/udp") as table:
        next(table)
        for line in table:
            if line.split()[1].endswith(local):
                count += 1
    return count


def kernel_drops(port):
    """Datagrams the kernel dropped on the sockets bound to port."""
    local = ":%04X" % port
    drops = 0
    with open("/proc/net/udp") as table:
        next(table)
        for line in table:
            fields = line.split()
            if fields[1].endswith(local):
                drops += int(fields[-1])
    return drops


def wait_for(predicate, timeout, what, procs=()):
    deadline = time.monotonic() + timeout
    while not predicate():
        for p in procs:
            if p.poll() is not None:
                raise SystemExit(f"{what}: a program ended early ({p.args[0]})")
        if time.monotonic() > deadline:
            raise SystemExit(f"{what}: not within {timeout} s")
        time.sleep(0.01)


def machine():
    """Cores this run may use and the load averages, for each figure."""
    return {"cores": len(os.sched_getaffinity(0)),
            "load": [round(v, 2) for v in os.getloadavg()]}


def median(values):
    values = sorted(values)
    n = len(values)
    if n == 0:
        return float("nan")
    return values[n // 2] if n % 2 else 0.5 * (values[n // 2 - 1] + values[n // 2])


def percentile(values, p):
    values = sorted(values)
    if not values:
        return float("nan")
    k = min(len(values) - 1, max(0, int(round(p / 100.0 * (len(values) - 1)))))
    return values[k]
