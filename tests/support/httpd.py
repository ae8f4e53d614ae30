#!/usr/bin/env python3
"""Local HTTP peer for the tests: serves a folder on 127.0.0.1.

GET/HEAD serve files of the folder. A file NAME.redirect next to a path answers that path with
a 302 to the address it holds. POST bodies are appended, one per line with the path, to
posts.log in the folder and answered "OK". The first line printed is "PORT <n>".

Hostile servers: a file NAME.behaviour (JSON) next to a path makes a GET of that path misbehave:
  {"silent": true}                   accept the request and never answer
  {"head": "...", "fill": N, "tail": "..."}
                                     a 200 reply whose body is head, N bytes of "x", then tail,
                                     with no Content-Length (the peer cannot tell its size ahead);
                                     with "announce": true the length is announced
  {"head": "...", "byteDelay": s}    a 200 reply that trickles head one byte every s seconds
  {"head": "...", "declare": N}      a 200 reply that announces N bytes, sends head and hangs up
  {"body": "SUFFIX", "gzip": b, "announce": b, "share": f, "withheld": N}
                                     a 200 reply whose body is the bytes of the file NAME + SUFFIX
                                     (with "gzip", in that content coding, as Content-Encoding
                                     says), its length announced or not; it sends the share f
                                     (default 1) of those bytes less the last N (default 0), and
                                     hangs up
  {"endless": "PREFIX", "fill": "F"} the bytes PREFIX (a status line and the start of a line,
                                     say), then F again and again without end, sent as fast as
                                     the client takes it
  {"gzipZeros": N, "announce": b}    a 200 reply whose body is N zero bytes in the gzip content
                                     coding (made once per size, a thousandth of N), its length
                                     announced or not, and hangs up
Every misbehaving answer stops by itself after "maxSeconds" (default 30) or when the client
goes away, and the filler is capped at 4 GiB. When the client goes away first, the path is
appended, one per line, to closes.log in the folder as soon as the end is seen (within 50 ms
while the answer waits or trickles, at the next write while it sends).

With a certificate and its key as further arguments the server speaks https only.
"""
import functools
import gzip
import http.server
import json
import os
import select
import ssl
import struct
import sys
import threading
import time
import zlib

MAX_FILL = 4 << 30
CHUNK = 1 << 16
LOG_LOCK = threading.Lock()


@functools.lru_cache(maxsize=2)
def gzip_zeros(size):
    """`size` zero bytes in the gzip coding. Each MiB of zeros is deflated on its own (a full
    flush after it), so that one MiB's output stands for all of them: made in a fraction of a
    second, where deflating the whole would take seconds."""
    size = min(size, MAX_FILL)
    block = 1 << 20
    zeros = bytes(block)

    def deflated(n):
        coder = zlib.compressobj(9, zlib.DEFLATED, -15)
        return coder.compress(zeros[:n]) + coder.flush(zlib.Z_FULL_FLUSH)

    crc = 0
    for _ in range(size // block):
        crc = zlib.crc32(zeros, crc)
    crc = zlib.crc32(zeros[:size % block], crc)
    body = deflated(block) * (size // block) + (deflated(size % block) if size % block else b"")
    # The gzip header, the deflate blocks, an empty last block, the CRC-32 and the size.
    return (b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff" + body + b"\x03\x00"
            + struct.pack("<II", crc, size & 0xFFFFFFFF))


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def _companion(self, suffix):
        local = self.translate_path(self.path) + suffix
        if os.path.isfile(local):
            with open(local) as f:
                return f.read()
        return None

    def _record_close(self):
        with LOG_LOCK, open(os.path.join(self.directory, "closes.log"), "a") as f:
            f.write(self.path + "\n")

    def _gone(self, seconds):
        """Waits up to `seconds`; true (and recorded) when the client has closed the connection."""
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            try:
                readable, _, _ = select.select([self.connection], [], [], max(0.0, min(left, 0.05)))
                # Anything the client sends now is not asked for; only its end counts.
                if readable and not self.connection.recv(4096):
                    self._record_close()
                    return True
            except ssl.SSLWantReadError:
                pass
            except OSError:
                self._record_close()
                return True
            if left <= 0:
                return False

    def _misbehave(self, spec):
        deadline = time.monotonic() + float(spec.get("maxSeconds", 30))
        if spec.get("silent"):
            while time.monotonic() < deadline:
                if self._gone(0.05):
                    return
            return
        if "endless" in spec:
            self._send_endless(spec, deadline)
            return
        if "body" in spec or "gzipZeros" in spec:
            self._send_body(spec)
            return
        head = spec.get("head", "").encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/xml")
        self.send_header("Connection", "close")
        if "declare" in spec:
            self.send_header("Content-Length", str(int(spec["declare"])))
        elif spec.get("announce"):
            length = len(head) + min(int(spec.get("fill", 0)), MAX_FILL) + len(spec.get("tail", "").encode())
            self.send_header("Content-Length", str(length))
        self.end_headers()
        self.close_connection = True
        if "declare" in spec:
            self.wfile.write(head)
            self.wfile.flush()
            return
        delay = float(spec.get("byteDelay", 0))
        try:
            if delay > 0:
                for i in range(len(head)):
                    if time.monotonic() >= deadline:
                        return
                    self.wfile.write(head[i:i + 1])
                    self.wfile.flush()
                    if self._gone(delay):
                        return
                return
            self.wfile.write(head)
            left = min(int(spec.get("fill", 0)), MAX_FILL)
            block = b"x" * CHUNK
            while left > 0 and time.monotonic() < deadline:
                n = min(left, CHUNK)
                self.wfile.write(block[:n])
                left -= n
            self.wfile.write(spec.get("tail", "").encode())
        except (BrokenPipeError, ConnectionResetError):
            self._record_close()

    def _send_endless(self, spec, deadline):
        self.close_connection = True
        fill = spec.get("fill", "a").encode() or b"a"
        block = fill * max(1, CHUNK // len(fill))
        sent = 0
        try:
            self.wfile.write(spec["endless"].encode())
            while sent < MAX_FILL and time.monotonic() < deadline:
                self.wfile.write(block)
                sent += len(block)
        except (BrokenPipeError, ConnectionResetError):
            self._record_close()

    def _send_body(self, spec):
        if "gzipZeros" in spec:
            body = gzip_zeros(int(spec["gzipZeros"]))
            spec = dict(spec, gzip=True)
        else:
            with open(self.translate_path(self.path) + spec["body"], "rb") as f:
                body = f.read()
            if spec.get("gzip"):
                body = gzip.compress(body)
        self.send_response(200)
        self.send_header("Content-Type", "application/zip")
        self.send_header("Connection", "close")
        if spec.get("gzip"):
            self.send_header("Content-Encoding", "gzip")
        if spec.get("announce"):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.close_connection = True
        try:
            sent = int(len(body) * float(spec.get("share", 1))) - int(spec.get("withheld", 0))
            self.wfile.write(body[:max(0, sent)])
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            self._record_close()

    def do_GET(self):
        target = self._companion(".redirect")
        if target:
            self.send_response(302)
            self.send_header("Location", target.strip())
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        behaviour = self._companion(".behaviour")
        if behaviour:
            self._misbehave(json.loads(behaviour))
            return
        super().do_GET()

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        with open(os.path.join(self.directory, "posts.log"), "ab") as f:
            f.write(self.path.encode() + b" " + body + b"\n")
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"OK")


def main():
    root = sys.argv[1]
    handler = lambda *a, **kw: Handler(*a, directory=root, **kw)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    if len(sys.argv) > 3:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
