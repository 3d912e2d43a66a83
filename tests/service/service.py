#!/usr/bin/env python3
"""The stand-in online service the dictation app talks to in process tests.

Serves HTTPS on 127.0.0.1 with a self-signed certificate made at start:

    python3 service.py --dir D [--mode M] [--text T] [--port P]

D/cert.pem is the certificate clients trust (CURL_CA_BUNDLE or --cacert),
D/key.pem its key. It listens on port P, or on a port the system picks
without --port (P is for a client started before the service). Once it
listens, the port number is written to D/port (digits only, put in place
atomically). Every request is appended to D/requests.jsonl as one JSON
line, written before its answer is sent: method, path, headers, json (the
parsed body, or null), parts (the multipart/form-data parts with name,
filename, type and the bytes in base64), status and answer (the body sent
back). SIGTERM or SIGINT stops it, exit status 0.

Modes: normal; revoked (every request: 401 device_revoked); error500 (every
request: 500 internal); malformed, empty and array (every request: 200 with
a cut JSON text, only white space, or an empty array); big (the normal
answers padded past 20000 bytes); slow (each answer only after 60 s, or
never when stopped first); hostile-token (registration hands out a token
holding a quote and a line feed).
"""

import argparse
import base64
import hashlib
import json
import os
import re
import secrets
import signal
import ssl
import subprocess
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MODES = ("normal", "revoked", "error500", "malformed", "empty", "array", "big", "slow", "hostile-token")
MAX_BODY = 64 << 20
HOSTILE_TOKEN = 'abc"\noutput = "/tmp/wrenly-hijack"'
TOKEN_RE = re.compile(r"Bearer ([A-Za-z0-9\-._~+/=]+)")


def error(code, message):
    return {"error": {"code": code, "message": message}}


def fresh_token():
    # 'wz1.' and 43 characters of URL-safe base64: 32 random bytes.
    return "wz1." + base64.urlsafe_b64encode(secrets.token_bytes(32)).rstrip(b"=").decode()


def header_params(value):
    """The main value and the parameters of a header such as Content-Type."""
    parts = re.findall(r';\s*([^=;\s]+)\s*=\s*("(?:[^"\\]|\\.)*"|[^;]*)', ";" + value.split(";", 1)[1]) if ";" in value else []
    params = {}
    for name, raw in parts:
        raw = raw.strip()
        if raw.startswith('"') and raw.endswith('"') and len(raw) >= 2:
            raw = re.sub(r"\\(.)", r"\1", raw[1:-1])
        params[name.lower()] = raw
    return value.split(";", 1)[0].strip().lower(), params


def multipart_parts(content_type, body):
    kind, params = header_params(content_type)
    boundary = params.get("boundary")
    if kind != "multipart/form-data" or not boundary:
        return []
    parts = []
    delimiter = b"\r\n--" + boundary.encode("latin-1")
    for segment in (b"\r\n" + body).split(delimiter)[1:]:
        if segment.startswith(b"--"):
            break
        head, sep, content = segment.partition(b"\r\n\r\n")
        if not sep:
            continue
        headers = {}
        for line in head.split(b"\r\n"):
            name, colon, value = line.partition(b":")
            if colon:
                headers[name.strip().decode("latin-1").lower()] = value.strip().decode("utf-8", "replace")
        _, disposition = header_params(headers.get("content-disposition", ""))
        parts.append({
            "name": disposition.get("name"),
            "filename": disposition.get("filename"),
            "type": headers.get("content-type"),
            "base64": base64.b64encode(content).decode(),
        })
    return parts


class Service:
    def __init__(self, folder, mode, text):
        self.folder = folder
        self.mode = mode
        self.text = text
        self.stopping = threading.Event()
        self.lock = threading.Lock()
        self.devices = {}  # token -> device record
        self.log = open(os.path.join(folder, "requests.jsonl"), "a", encoding="utf-8")

    def record(self, entry):
        with self.lock:
            self.log.write(json.dumps(entry) + "\n")
            self.log.flush()

    def device_of(self, token):
        with self.lock:
            known = self.devices.get(token)
        if known is not None:
            return known
        # A well-formed token of an earlier run: a device of its own.
        return {"id": "dev_" + hashlib.sha256(token.encode()).hexdigest()[:16], "name": "",
                "platform": "", "app_version": "", "product": ""}

    def answer(self, method, path, headers, body_json):
        """The status and body (text) for one request."""
        mode = self.mode
        if mode == "revoked":
            return 401, json.dumps(error("device_revoked", "Revoked: this device was removed"))
        if mode == "error500":
            return 500, json.dumps(error("internal", "The service had a problem"))
        if mode == "malformed":
            return 200, '{"token": "abc"'
        if mode == "empty":
            return 200, " \n"
        if mode == "array":
            return 200, "[]"
        if mode == "slow" and self.stopping.wait(60):
            return None, None
        status, value = self.normal(method, path.split("?", 1)[0], headers, body_json)
        if mode == "big":
            value["padding"] = "p" * 20000
        return status, json.dumps(value)

    def normal(self, method, path, headers, body_json):
        if method == "POST" and path == "/v1/devices":
            fields = body_json if isinstance(body_json, dict) else {}
            token = HOSTILE_TOKEN if self.mode == "hostile-token" else fresh_token()
            device = {"id": "dev_" + secrets.token_hex(8)}
            for name in ("name", "platform", "app_version", "product", "install_id"):
                value = fields.get(name)
                device[name] = value if isinstance(value, str) else ""
            with self.lock:
                self.devices[token] = device
            return 200, {"token": token, "device_id": device["id"]}
        if method == "GET" and path == "/v1/me":
            match = TOKEN_RE.fullmatch(headers.get("authorization", "").strip())
            if match is None:
                return 401, error("unauthorized", "Sign in again")
            return 200, {"device": self.device_of(match.group(1)), "plan": "free"}
        if method == "POST" and path == "/v1/voice/dictate":
            return 200, {"text": self.text, "raw_text": self.text, "empty": False, "is_command": False,
                         "cleanup": {"fell_back": False}}
        if method == "PUT" and path in ("/v1/voice/dictionary", "/v1/voice/snippets", "/v1/voice/app-profiles"):
            return 200, {"ok": True}
        return 404, error("not_found", "No such endpoint: " + method + " " + path)


def make_handler(service):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        server_version = "WrenlyStandIn/1"

        def log_message(self, format, *args):  # quiet: the requests go to requests.jsonl
            pass

        def read_body(self):
            if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
                body = b""
                while True:
                    size = int(self.rfile.readline().split(b";", 1)[0].strip() or b"0", 16)
                    if size == 0:
                        while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                            pass
                        return body
                    body += self.rfile.read(size)
                    self.rfile.readline()
                    if len(body) > MAX_BODY:
                        raise ValueError("body too large")
            length = int(self.headers.get("Content-Length") or 0)
            if length < 0 or length > MAX_BODY:
                raise ValueError("bad length")
            return self.rfile.read(length)

        def handle_any(self):
            try:
                body = self.read_body()
            except (ValueError, OSError):
                self.close_connection = True
                return
            headers = {name: value for name, value in self.headers.items()}
            lower = {name.lower(): value for name, value in headers.items()}
            body_json = None
            if body:
                try:
                    body_json = json.loads(body)
                except ValueError:
                    body_json = None
            parts = multipart_parts(lower.get("content-type", ""), body)
            status, text = service.answer(self.command, self.path, lower, body_json)
            if status is None:  # stopped while holding the answer back
                self.close_connection = True
                return
            service.record({"method": self.command, "path": self.path, "headers": headers, "json": body_json,
                            "parts": parts, "status": status, "answer": text})
            data = text.encode("utf-8")
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = handle_any

    return Handler


def make_certificate(folder):
    key = os.path.join(folder, "key.pem")
    cert = os.path.join(folder, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", key, "-out", cert],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def main():
    parser = argparse.ArgumentParser(description="The stand-in online service.")
    parser.add_argument("--dir", required=True)
    parser.add_argument("--mode", default="normal", choices=MODES)
    parser.add_argument("--text", default="Hello from Wrenly")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    folder = os.path.abspath(args.dir)
    os.makedirs(folder, exist_ok=True)

    cert, key = make_certificate(folder)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)

    service = Service(folder, args.mode, args.text)
    server = ThreadingHTTPServer(("127.0.0.1", args.port), make_handler(service))
    server.daemon_threads = True  # a held-back answer never holds up the stop
    # The handshake happens in the request's own thread, on its first read,
    # so a client that never speaks TLS cannot stall the accepting loop.
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)

    def stop(signum, frame):
        service.stopping.set()
        # shutdown() waits for serve_forever, which runs on this very thread.
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    port_path = os.path.join(folder, "port")
    with open(port_path + ".tmp", "w", encoding="ascii") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_path + ".tmp", port_path)

    server.serve_forever(poll_interval=0.1)
    server.server_close()
    service.log.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
