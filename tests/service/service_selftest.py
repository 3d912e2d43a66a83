#!/usr/bin/env python3
"""Checks the stand-in online service (service.py beside this file) the way
the app's process tests use it: started as a process, called with the real
curl over HTTPS that trusts the certificate it made, its request log read
back. Exit status 0 when every check holds."""

import base64
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SERVICE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "service.py")
HOSTILE_TOKEN = 'abc"\noutput = "/tmp/wrenly-hijack"'
failures = []
folders = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what, file=sys.stderr)


class Running:
    def __init__(self, mode, text=None, port=None):
        self.dir = tempfile.mkdtemp(prefix="wrenly-service-")
        folders.append(self.dir)
        args = [sys.executable, SERVICE, "--dir", self.dir, "--mode", mode]
        if text is not None:
            args += ["--text", text]
        if port is not None:
            args += ["--port", str(port)]
        self.process = subprocess.Popen(args)
        deadline = time.monotonic() + 30
        port_path = os.path.join(self.dir, "port")
        while not os.path.exists(port_path):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise SystemExit("service (%s) did not start" % mode)
            time.sleep(0.02)
        self.port = open(port_path).read()
        check(re.fullmatch(r"[0-9]+", self.port) is not None, "port file holds digits only: %r" % self.port)

    def call(self, method, path, *extra, max_time=20):
        out = os.path.join(self.dir, "answer")
        if os.path.exists(out):
            os.unlink(out)
        done = subprocess.run(["curl", "-sS", "--cacert", os.path.join(self.dir, "cert.pem"), "-X", method,
                               "-o", out, "-w", "%{http_code}", "--max-time", str(max_time),
                               "https://127.0.0.1:%s%s" % (self.port, path)] + list(extra),
                              capture_output=True, text=True)
        body = open(out, "rb").read().decode() if os.path.exists(out) else None
        return done.returncode, int(done.stdout or 0), body

    def post_json(self, path, value, *extra, method="POST"):
        return self.call(method, path, "-H", "Content-Type: application/json", "-d", json.dumps(value), *extra)

    def requests(self):
        with open(os.path.join(self.dir, "requests.jsonl"), encoding="utf-8") as f:
            return [json.loads(line) for line in f]

    def stop(self, within=10):
        self.process.send_signal(signal.SIGTERM)
        try:
            status = self.process.wait(timeout=within)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            status = None
        return status


REGISTRATION = {"install_id": "3f1c0b7e-0000-4000-8000-000000000001", "product": "wrenly-zudor",
                "platform": "macos", "app_version": "0.1.0", "name": "Test Mac"}


def normal():
    s = Running("normal", text="Testing one two")
    rc, status, body = s.post_json("/v1/devices", REGISTRATION)
    check(rc == 0 and status == 200, "registration answers 200")
    answer = json.loads(body)
    token = answer["token"]
    check(re.fullmatch(r"wz1\.[A-Za-z0-9_-]{43}", token) is not None, "token format: %r" % token)
    check(isinstance(answer.get("device_id"), str) and answer["device_id"], "registration names the device")
    rc, status, body2 = s.post_json("/v1/devices", REGISTRATION)
    check(json.loads(body2)["token"] != token, "every registration gets a fresh token")

    rc, status, body = s.call("GET", "/v1/me", "-H", "Authorization: Bearer " + token)
    me = json.loads(body)
    check(status == 200 and me["plan"] == "free" and me["device"]["install_id"] == REGISTRATION["install_id"],
          "me answers the registered device: %r" % body)
    for header in ([], ["-H", "Authorization: Basic abc"], ["-H", "Authorization: Bearer a b"],
                   ["-H", "Authorization: Bearer "]):
        rc, status, body = s.call("GET", "/v1/me", *header)
        check(status == 401 and json.loads(body) == {"error": {"code": "unauthorized", "message": "Sign in again"}},
              "me without a usable token: %r %r" % (header, body))

    audio = bytes(range(256)) * 40
    audio_path = os.path.join(s.dir, "take.wav")
    with open(audio_path, "wb") as f:
        f.write(audio)
    meta = json.dumps({"language": "en", "app": "com.example.editor"})
    rc, status, body = s.call("POST", "/v1/voice/dictate", "-H", "Authorization: Bearer " + token,
                              "-F", "audio=@%s;type=audio/wav" % audio_path, "-F", "meta=" + meta)
    check(status == 200 and json.loads(body) == {"text": "Testing one two", "raw_text": "Testing one two",
                                                 "empty": False, "is_command": False,
                                                 "cleanup": {"fell_back": False}}, "dictation answer: %r" % body)
    for path in ("/v1/voice/dictionary", "/v1/voice/snippets", "/v1/voice/app-profiles"):
        rc, status, body = s.post_json(path, {"entries": ["Wrenly"]}, method="PUT")
        check(status == 200 and json.loads(body) == {"ok": True}, "PUT %s" % path)
    rc, status, body = s.call("GET", "/v1/nothing")
    check(status == 404 and "error" in json.loads(body), "unknown path is 404")
    rc, status, body = s.call("GET", "/v1/devices")
    check(status == 404, "wrong method is 404")

    log = s.requests()
    check(len(log) == 13, "one log line per request: %d" % len(log))
    check(log[0]["method"] == "POST" and log[0]["path"] == "/v1/devices" and log[0]["json"] == REGISTRATION
          and log[0]["parts"] == [] and json.loads(log[0]["answer"])["token"] == token, "registration's line")
    check(log[2]["headers"].get("Authorization") == "Bearer " + token, "headers as received")
    dictation = log[7]
    check(dictation["path"] == "/v1/voice/dictate" and dictation["json"] is None, "dictation's line")
    parts = {p["name"]: p for p in dictation["parts"]}
    check(set(parts) == {"audio", "meta"}, "both parts: %r" % list(parts))
    check(base64.b64decode(parts["audio"]["base64"]) == audio and parts["audio"]["filename"] == "take.wav"
          and parts["audio"]["type"] == "audio/wav", "audio part's bytes, name and type")
    check(base64.b64decode(parts["meta"]["base64"]).decode() == meta and parts["meta"]["filename"] is None,
          "meta part")
    check(log[8]["method"] == "PUT" and log[8]["json"] == {"entries": ["Wrenly"]}, "PUT's body")
    check(s.stop() == 0, "SIGTERM stops it cleanly")


def every_request(mode, want_status, want_body):
    s = Running(mode)
    for method, path in (("POST", "/v1/devices"), ("GET", "/v1/me"), ("PUT", "/v1/voice/snippets")):
        rc, status, body = s.post_json(path, REGISTRATION, method=method) if method != "GET" else s.call(method, path)
        check(status == want_status and body == want_body, "%s %s %s: %r %r" % (mode, method, path, status, body))
    check([line["answer"] for line in s.requests()] == [want_body] * 3, "%s: answers logged" % mode)
    check(s.stop() == 0, "%s stops" % mode)


def big():
    s = Running("big")
    rc, status, body = s.post_json("/v1/devices", REGISTRATION)
    check(status == 200 and len(body) > 4096 and json.loads(body)["token"].startswith("wz1."), "big registration")
    rc, status, body = s.call("GET", "/v1/me")
    check(status == 401 and len(body) > 4096 and json.loads(body)["error"]["code"] == "unauthorized", "big 401")
    check(s.stop() == 0, "big stops")


def hostile():
    s = Running("hostile-token")
    rc, status, body = s.post_json("/v1/devices", REGISTRATION)
    check(status == 200 and json.loads(body)["token"] == HOSTILE_TOKEN and "\n" not in body,
          "hostile token, escaped: %r" % body)
    rc, status, body = s.call("GET", "/v1/me", "-H", "Authorization: Bearer wz1.abc")
    check(status == 200, "other endpoints answer normally")
    check(s.stop() == 0, "hostile-token stops")


def slow():
    s = Running("slow")
    started = time.monotonic()
    rc, status, body = s.post_json("/v1/devices", REGISTRATION, "--max-time", "1")
    check(rc == 28, "slow answer times the client out: curl %d" % rc)
    check(time.monotonic() - started < 10, "the client's own time-out ends the wait")
    check(s.stop(within=5) == 0, "a held-back answer does not hold up the stop")
    check(s.requests() == [], "nothing answered, nothing logged")


def fixed_port():
    # A port chosen before the start: a client started first knows where to go.
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    s = Running("normal", port=port)
    check(s.port == str(port), "the port asked for: %r, not %d" % (s.port, port))
    rc, status, body = s.post_json("/v1/devices", REGISTRATION)
    check(rc == 0 and status == 200, "answers on the port asked for")
    check(s.stop() == 0, "fixed-port service stops")


normal()
fixed_port()
every_request("revoked", 401, json.dumps({"error": {"code": "device_revoked",
                                                     "message": "Revoked: this device was removed"}}))
every_request("error500", 500, json.dumps({"error": {"code": "internal", "message": "The service had a problem"}}))
every_request("malformed", 200, '{"token": "abc"')
every_request("empty", 200, " \n")
every_request("array", 200, "[]")
big()
hostile()
slow()
for folder in folders:
    shutil.rmtree(folder, ignore_errors=True)
print("service self-test: %s" % ("ok" if not failures else "%d failures" % len(failures)))
sys.exit(1 if failures else 0)
