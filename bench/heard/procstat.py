"""What /proc says about a process: CPU time, wake-ups of all its threads, resident memory."""

import glob
import os
import time

TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """utime + stime of the whole process, threads that have ended included."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def run_ns(pid):
    """Time on a CPU of the live threads, to the nanosecond (schedstat)."""
    total = 0
    for path in glob.glob(f"/proc/{pid}/task/*/schedstat"):
        try:
            with open(path) as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return total


def switches_by_thread(pid):
    """{thread id: context switches so far, voluntary and not} of the live threads."""
    out = {}
    for path in glob.glob(f"/proc/{pid}/task/*/status"):
        total = 0
        try:
            with open(path) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
        except OSError:
            continue
        out[path.split("/")[-2]] = total
    return out


class Wakeups:
    """Wake-ups of every thread of a process over a stretch of time. Threads come and go, so
    each is followed on its own and read often: a thread that ends loses at most its last
    `step` seconds, and one born meanwhile counts from its start."""

    def __init__(self, pid, step=0.1):
        self.pid, self.step = pid, step
        self.last = switches_by_thread(pid)

    def over(self, seconds):
        total = 0
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            time.sleep(min(self.step, max(0.0, end - time.monotonic())))
            now = switches_by_thread(self.pid)
            total += sum(n - self.last.get(tid, 0) for tid, n in now.items())
            self.last = now
        return total


def memory_kb(pid, field):
    """VmRSS or VmHWM of the process, in KB."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise KeyError(field)
