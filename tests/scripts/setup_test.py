#!/usr/bin/env python3
"""scripts/setup.sh on a checkout without .deps/ when a fetch fails.

Usage: setup_test.py SETUP_SH. Each case runs a copy of the script in a
fresh folder (a checkout without .deps/) and wants it to fail within
seconds with a last line that says what to do, after a line naming what
failed. Offline: the real npm in a network namespace of its own (skipped
where `unshare -n` is not allowed). The other cases put stand-ins for npm,
apt-get, dpkg-query and sudo first on PATH, answering as the real clients
do when the package is missing, a file in it differs or is missing, what
came is no archive, or Debian's package lists cannot be fetched (the
stand-in dpkg-query counts every package as installed but in that last
case).
"""
import io
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time

FAILURES = []


def check(condition, message):
    if not condition:
        FAILURES.append(message)
        print("FAIL:", message)


def tarball(path, files):
    with tarfile.open(path, "w:gz") as tar:
        for name, data in files.items():
            info = tarfile.TarInfo(name)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))


def stub(folder, name, body):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(path, 0o755)


def checkout(setup, root):
    os.makedirs(os.path.join(root, "scripts"))
    shutil.copy(setup, os.path.join(root, "scripts", "setup.sh"))


def run(root, env, prefix=()):
    started = time.monotonic()
    p = subprocess.run(list(prefix) + ["bash", os.path.join(root, "scripts", "setup.sh")], env=env,
                       capture_output=True, text=True, timeout=120)
    return p.returncode, p.stderr, time.monotonic() - started


def expect_failure(name, code, err, took, names, says):
    print(f"-- {name}: exit {code} after {took:.1f} s\n{err}", end="")
    lines = [line for line in err.splitlines() if line.strip()]
    check(code == 1, f"{name}: exit {code}, wanted 1")
    check(took < 30, f"{name}: took {took:.1f} s")
    check(any(names in line for line in lines), f"{name}: no line says {names!r}")
    check(lines and says in lines[-1] and lines[-1].endswith("run scripts/setup.sh again"),
          f"{name}: the last line does not say what to do: {lines[-1] if lines else ''!r}")


def main():
    setup = sys.argv[1]
    base = tempfile.mkdtemp()
    try:
        # Debian's packages count as installed until the last case.
        bin_dir = os.path.join(base, "bin")
        os.makedirs(bin_dir)
        stub(bin_dir, "sudo", 'exec "$@"\n')
        stub(bin_dir, "dpkg-query", 'echo "install ok installed"\n')
        path_env = dict(os.environ, PATH=bin_dir + ":" + os.environ["PATH"])

        # Offline: the real npm, an empty cache, no network at all.
        if shutil.which("npm") and subprocess.run(["unshare", "-n", "true"], capture_output=True).returncode == 0:
            root = os.path.join(base, "offline")
            checkout(setup, root)
            env = dict(path_env, npm_config_cache=os.path.join(base, "empty-npm-cache"))
            expect_failure("offline", *run(root, env, ["unshare", "-n"]),
                           "the npm registry is unreachable from this machine", "connect the machine to the network")
        else:
            print("-- offline: skipped (no npm, or unshare -n is not allowed here)")

        # The registry has no such package.
        stub(bin_dir, "npm", 'echo "npm error code E404" >&2\n'
             'echo "npm error 404 Not Found - GET https://registry.example/geist - Not found" >&2\nexit 1\n')
        root = os.path.join(base, "missing")
        checkout(setup, root)
        expect_failure("missing package", *run(root, path_env), "the npm registry does not have it",
                       "check which registry npm is set to use")

        # The package comes, but a face in it has other bytes, or is not there.
        for case, files in (("checksum", {"package/dist/fonts/geist-sans/Geist-Regular.ttf": b"not the face",
                                          "package/dist/fonts/geist-mono/GeistMono-Regular.ttf": b"nor this",
                                          "package/LICENSE.TXT": b"licence"}),
                            ("file missing", {"package/LICENSE.TXT": b"licence"})):
            made = os.path.join(base, case.replace(" ", "-") + ".tgz")
            tarball(made, files)
            stub(bin_dir, "npm", f'cp "{made}" geist-1.5.1.tgz\n')
            root = os.path.join(base, case.replace(" ", "-"))
            checkout(setup, root)
            code, err, took = run(root, path_env)
            if case == "checksum":
                expect_failure(case, code, err, took, "Geist-Regular.ttf from geist@1.5.1 has the SHA-256 ",
                               "run scripts/setup.sh again")
            else:
                expect_failure(case, code, err, took, "geist@1.5.1 has no package/dist/fonts/geist-sans/",
                               "run scripts/setup.sh again")

        # What came is no archive at all.
        stub(bin_dir, "npm", 'echo "<html>proxy error</html>" > geist-1.5.1.tgz\n')
        root = os.path.join(base, "not-an-archive")
        checkout(setup, root)
        expect_failure("not an archive", *run(root, path_env),
                       "the package geist@1.5.1 that was downloaded does not unpack", "npm cache clean --force")

        # A package to install while Debian's lists cannot be fetched: the
        # lines apt-get writes without a network, and its exit code.
        stub(bin_dir, "dpkg-query", 'echo "unknown ok not-installed"\n')
        stub(bin_dir, "apt-get",
             'echo "E: Failed to fetch http://deb.example/debian/dists/bookworm/InRelease  '
             'Temporary failure resolving \'deb.example\'" >&2\n'
             'echo "E: Some index files failed to download. They have been ignored, or old ones used instead." >&2\n'
             'exit 100\n')
        root = os.path.join(base, "apt")
        checkout(setup, root)
        expect_failure("apt-get update offline", *run(root, path_env),
                       "apt-get update failed): Debian's package archive is unreachable",
                       "connect the machine to the network")
    finally:
        shutil.rmtree(base, ignore_errors=True)
    print(f"{len(FAILURES)} checks failed" if FAILURES else "every case failed as it should")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
