#!/usr/bin/env python3
"""Loopback HTTPS server for the fetch tests, with a throwaway CA made at start.

    https_server.py start DIR   # make certificates, start the server, wait until it listens
    https_server.py stop DIR    # stop it

`start` writes into DIR: ca.pem (the test CA the tests trust), and `ports` with one line
"main other untrusted plain": two HTTPS listeners with certificates of the test CA (two
origins), one whose certificate comes from a CA nobody trusts, and one plain HTTP
listener. All listen on 127.0.0.1 only. The server stops by itself after LIFETIME seconds.

Paths (query parameters in brackets; every request with tag=T is recorded):
  /redirect?to=URL[&code=302][&sleep_ms=N]   redirect to URL (no Location without `to`)
  /chain?n=N                     N relative redirects, then 200 "end of chain"
  /status?code=C                 status C with the body "status C" (none for 1xx/204/304)
  /bytes?n=N[&chunked=1][&delay_ms=D][&code=200]   N bytes of 'x' with status C,
                                 chunked without Content-Length, D milliseconds
                                 between pieces of 4096 bytes
  /headers                       repeated, folded and empty response headers
  /echo                          the request headers as the body, one "name: value" a line
  /log?tag=T                     "port x-always x-origin-only" per recorded request
  /seen?tag=T                    every recorded request: a line "port P", its headers as
                                 "name: value" lines (names lower-case), an empty line
  /file?name=N                   the bytes of the file N that the test put in DIR/files
  /provider?name=N               a subscription provider: the body is DIR/files/N, the
                                 answer's headers are the "Name: value" lines of
                                 DIR/files/N.headers (if any), where a line ":status C"
                                 sets the status (200 by default)
"""
import http.server
import os
import signal
import socketserver
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

LIFETIME = 900
START_WAIT = 20

log_lock = threading.Lock()
request_log = {}
seen_headers = {}


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def make_certificates(directory):
    ext = os.path.join(directory, "server.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:example.com\n"
                "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    for ca, server in (("ca", "server"), ("rogue-ca", "rogue-server")):
        openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                "-nodes", "-days", "2", "-subj", f"/CN=Orvanta test {ca}",
                "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign",
                "-keyout", f"{ca}.key", "-out", f"{ca}.pem", cwd=directory)
        openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-subj", "/CN=127.0.0.1", "-keyout", f"{server}.key", "-out", f"{server}.csr",
                cwd=directory)
        openssl("x509", "-req", "-in", f"{server}.csr", "-CA", f"{ca}.pem", "-CAkey", f"{ca}.key",
                "-CAcreateserial", "-days", "2", "-extfile", "server.ext",
                "-out", f"{server}.pem", cwd=directory)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 30

    def log_message(self, format, *args):
        pass

    def reply(self, code, body=b"", headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        if code >= 200 and code not in (204, 304):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if code >= 200 and code not in (204, 304):
            self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        if "tag" in query and url.path not in ("/log", "/seen"):
            with log_lock:
                request_log.setdefault(query["tag"], []).append("%d %s %s" % (
                    self.server.server_address[1], self.headers.get("X-Always", "-"),
                    self.headers.get("X-Origin-Only", "-")))
                seen_headers.setdefault(query["tag"], []).append(
                    "port %d\n" % self.server.server_address[1] +
                    "".join("%s: %s\n" % (name.lower(), value)
                            for name, value in self.headers.items()))
        if self.server.plain:
            self.reply(200, b"plain http")
            return
        route = getattr(self, "route_" + url.path.strip("/"), None)
        if route is None:
            self.reply(404, b"no such path")
            return
        route(query)

    def route_redirect(self, query):
        time.sleep(int(query.get("sleep_ms", "0")) / 1000)
        headers = [("Location", query["to"])] if "to" in query else []
        self.reply(int(query.get("code", "302")), b"redirect body", headers)

    def route_chain(self, query):
        n = int(query["n"])
        if n > 0:
            self.reply(302, b"", [("Location", "chain?n=%d" % (n - 1))])
        else:
            self.reply(200, b"end of chain")

    def route_status(self, query):
        code = int(query["code"])
        self.reply(code, b"status %d" % code)

    def route_bytes(self, query):
        n = int(query["n"])
        delay = int(query.get("delay_ms", "0")) / 1000
        chunked = query.get("chunked") == "1"
        self.send_response(int(query.get("code", "200")))
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(n))
        self.end_headers()
        sent = 0
        while sent < n:
            piece = b"x" * min(4096, n - sent)
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece) if chunked else piece)
            self.wfile.flush()
            sent += len(piece)
            if delay:
                time.sleep(delay)
        if chunked:
            self.wfile.write(b"0\r\n\r\n")

    def route_headers(self, query):
        self.send_response(200)
        self.send_header("Set-Cookie", "a=1")
        self.send_header("Set-Cookie", "b=2")
        self.send_header("X-Folded", "first\r\n   second")
        self.send_header("X-Empty", "")
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"ok")

    def route_echo(self, query):
        body = "".join("%s: %s\n" % (name.lower(), value) for name, value in self.headers.items())
        self.reply(200, body.encode())

    def served_file(self, query, suffix=""):
        """The bytes of DIR/files/<name><suffix>, or None when there is no such file."""
        path = os.path.join(self.server.directory, "files",
                            os.path.basename(query.get("name", "")) + suffix)
        try:
            with open(path, "rb") as f:
                return f.read()
        except OSError:
            return None

    def route_file(self, query):
        body = self.served_file(query)
        if body is None:
            self.reply(404, b"no such file")
            return
        self.reply(200, body)

    def route_provider(self, query):
        body = self.served_file(query)
        if body is None:
            self.reply(404, b"no such file")
            return
        code, headers = 200, []
        for line in (self.served_file(query, ".headers") or b"").decode().splitlines():
            if line.startswith(":status "):
                code = int(line.split()[1])
            elif ":" in line:
                name, _, value = line.partition(":")
                headers.append((name.strip(), value.strip()))
        self.reply(code, body, headers)

    def route_seen(self, query):
        with log_lock:
            entries = seen_headers.get(query["tag"], [])
            self.reply(200, "".join(entry + "\n" for entry in entries).encode())

    def route_log(self, query):
        with log_lock:
            lines = request_log.get(query["tag"], [])
            self.reply(200, "".join(line + "\n" for line in lines).encode())


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    # Room for the concurrent-fetch test's connections to wait for their accept.
    request_queue_size = 64

    def __init__(self, context):
        super().__init__(("127.0.0.1", 0), Handler)
        self.context = context
        self.plain = context is None

    # The handshake runs on the request's own thread, so a client that refuses the
    # certificate never holds up the others.
    def finish_request(self, request, client_address):
        if self.context is not None:
            request.settimeout(30)
            request = self.context.wrap_socket(request, server_side=True)
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        pass


def tls_context(directory, name):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(directory, name + ".pem"),
                            os.path.join(directory, name + ".key"))
    return context


def serve(directory):
    servers = [Server(tls_context(directory, "server")), Server(tls_context(directory, "server")),
               Server(tls_context(directory, "rogue-server")), Server(None)]
    for server in servers:
        server.directory = directory
        threading.Thread(target=server.serve_forever, daemon=True).start()
    ports = " ".join(str(server.server_address[1]) for server in servers)
    with open(os.path.join(directory, "ports.tmp"), "w") as f:
        f.write(ports + "\n")
    os.replace(os.path.join(directory, "ports.tmp"), os.path.join(directory, "ports"))
    time.sleep(LIFETIME)


def start(directory):
    stop(directory)
    os.makedirs(directory, exist_ok=True)
    for name in os.listdir(directory):
        if os.path.isfile(os.path.join(directory, name)):
            os.remove(os.path.join(directory, name))
    os.makedirs(os.path.join(directory, "files"), exist_ok=True)
    make_certificates(directory)
    with open(os.path.join(directory, "server.log"), "w") as log:
        process = subprocess.Popen([sys.executable, os.path.abspath(__file__), "serve", directory],
                                   stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                   start_new_session=True)
    with open(os.path.join(directory, "pid"), "w") as f:
        f.write(str(process.pid))
    deadline = time.monotonic() + START_WAIT
    while time.monotonic() < deadline:
        if os.path.exists(os.path.join(directory, "ports")):
            return 0
        if process.poll() is not None:
            break
        time.sleep(0.05)
    print("https_server: the server did not start", file=sys.stderr)
    return 1


def stop(directory):
    try:
        with open(os.path.join(directory, "pid")) as f:
            os.kill(int(f.read()), signal.SIGTERM)
    except (OSError, ValueError):
        pass
    return 0


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop", "serve"):
        print(__doc__, file=sys.stderr)
        return 2
    command, directory = sys.argv[1], os.path.abspath(sys.argv[2])
    if command == "serve":
        serve(directory)
        return 0
    return start(directory) if command == "start" else stop(directory)


if __name__ == "__main__":
    sys.exit(main())
