"""Many vorlin-canvas (or wrenly-view) commands through `TOOL batch`: one
process runs them all, each as a process of its own would (its exit code,
standard output and standard error caught apart). A sanitized process spends much
of a short command starting and checking for leaks at exit; a test that
runs hundreds of commands pays that once. Each thread has its own batch
process. `close()` ends them and fails when one of them did not exit 0
with nothing on its own standard error (a leak found at exit, for one).
A command whose arguments hold a tab or a line break runs as a process of
its own."""
import os
import subprocess
import threading


class Run:
    """What subprocess.run answers: args, returncode, stdout, stderr."""

    def __init__(self, args, returncode, stdout, stderr):
        self.args, self.returncode, self.stdout, self.stderr = args, returncode, stdout, stderr


class CanvasBatch:
    def __init__(self, tool):
        self.tool = tool
        self._local = threading.local()
        self._lock = threading.Lock()
        self._procs = []

    def _proc(self):
        p = getattr(self._local, "proc", None)
        if p is None:
            p = subprocess.Popen([self.tool, "batch"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
            self._local.proc = p
            with self._lock:
                self._procs.append(p)
        return p

    def run(self, args, text=False):
        """Runs `TOOL ARGS`; stdout and stderr are str when `text`."""
        args = [str(a) for a in args]
        if any("\t" in a or "\n" in a for a in args):
            p = subprocess.run([self.tool] + args, capture_output=True, timeout=120)
            out, err, code = p.stdout, p.stderr, p.returncode
        else:
            p = self._proc()
            p.stdin.write(("\t".join(args) + "\n").encode())
            p.stdin.flush()
            head = p.stdout.readline().split()
            if len(head) != 4 or head[0] != b"batch":
                p.wait(timeout=120)
                raise RuntimeError(f"{os.path.basename(self.tool)} batch ended at {args!r}: exit {p.returncode}, "
                                   f"{p.stderr.read().decode(errors='replace')}")
            code = int(head[1])
            out = p.stdout.read(int(head[2]))
            err = p.stdout.read(int(head[3]))
        if text:
            out, err = out.decode(), err.decode()
        return Run([self.tool] + args, code, out, err)

    def close(self):
        with self._lock:
            procs, self._procs = self._procs, []
        problems = []
        for p in procs:
            p.stdin.close()
            err = p.stderr.read()
            code = p.wait(timeout=120)
            if code != 0 or err:
                problems.append(f"exit {code}: {err.decode(errors='replace')}")
        if problems:
            raise RuntimeError(f"{os.path.basename(self.tool)} batch: " + "; ".join(problems))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False
