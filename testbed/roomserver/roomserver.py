#!/usr/bin/env python3
"""Local stand-in for the live platform's room services, for tests.

Serves the room-status, room-message and gift-item paths on 127.0.0.1 (port 0 unless
given) and writes its port to --port-file. It answers well by default from a room state
that tests set, and badly, slowly or not at all when told to through /_ctl/:

  POST /_ctl/room   {"online": 12 | null, "from": 5, "next": 3, "msgs": [...], "items": [...]}
                    set the room state; queued "msgs" are handed out once, by the next
                    message request
  POST /_ctl/queue  {"prefix": "/chatroom/msgs/", "items": [answer, ...]}
                    answers used, in order, by the next requests whose path starts with prefix
  POST /_ctl/sticky {"prefix": ..., "answer": answer | null}
                    answer used for that prefix whenever its queue is empty
  GET  /_ctl/log    every request so far: [{"method", "path", "t", "headers", "body"}]
  POST /_ctl/reset  forget state, queues and log

An answer is {"status": 200, "body": text, "headers": {..}, "delay": s, "repeat": n} or a preset
{"preset": name, ...}: "good" (the default answer), "notjson", "truncated" (promises more
bytes than it sends, then closes), "wrongtypes", "hugenext", "huge" (a 2 MiB answer), "slow"
(the good answer after "delay" s), "stall" (no answer for "seconds" s, default 60), "close"
(closes without an answer), "redirect" (to "location").
The server ends when its parent process ends or after --lifetime seconds.
"""
import argparse
import json
import os
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

LOCK = threading.Lock()
STATE = {}
QUEUES = {}
STICKY = {}
LOG = []


def reset():
    STATE.clear()
    STATE.update({"online": 0, "from": 0, "next": 3, "msgs": [], "items": []})
    QUEUES.clear()
    STICKY.clear()
    LOG.clear()


reset()


def jsonp(value):
    return "result(" + json.dumps(value, ensure_ascii=False) + ")"


def good_answer(path, query):
    """The well-formed answer for a service path, from the room state."""
    if path == "/api/roomstatus":
        obj = {}
        if STATE.get("online") is not None:
            obj["OnlineCount"] = STATE["online"]
        obj["roomid"] = query.get("roomid", [""])[0]
        return json.dumps(obj, ensure_ascii=False)
    if path.startswith("/chatroom/msgs/"):
        msgs = STATE["msgs"]
        STATE["msgs"] = []
        return jsonp({"count": len(msgs), "from": STATE["from"], "next": STATE["next"], "msgs": msgs})
    if path == "/item/getallitems":
        return jsonp(STATE["items"])
    return None


def wrong_types(path):
    if path == "/api/roomstatus":
        return json.dumps({"OnlineCount": "1234"})
    if path.startswith("/chatroom/msgs/"):
        return jsonp({"count": "2", "from": "7", "next": [4], "msgs": {"type": "chat"}})
    return jsonp({"name": "flower", "title": 5})


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        self.handle_request(b"")

    def do_POST(self):
        n = int(self.headers.get("Content-Length") or 0)
        self.handle_request(self.rfile.read(n) if n > 0 else b"")

    def send_text(self, status, body, headers=None, length=None):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(data) if length is None else length))
        self.end_headers()
        self.wfile.write(data)
        self.wfile.flush()

    def handle_request(self, body):
        parts = urlsplit(self.path)
        path = parts.path
        if path.startswith("/_ctl/"):
            return self.control(path, body)
        query = parse_qs(parts.query)
        with LOCK:
            LOG.append({"method": self.command, "path": self.path, "t": time.monotonic(),
                        "headers": {k: v for k, v in self.headers.items()},
                        "body": body.decode("utf-8", "replace")})
            answer = None
            for prefix in sorted(QUEUES, key=len, reverse=True):
                if self.path.startswith(prefix) and QUEUES[prefix]:
                    answer = QUEUES[prefix][0]
                    rep = answer.get("repeat", 1) - 1
                    if rep > 0:
                        QUEUES[prefix][0] = dict(answer, repeat=rep)
                    else:
                        QUEUES[prefix].pop(0)
                    break
            if answer is None:
                for prefix in sorted(STICKY, key=len, reverse=True):
                    if self.path.startswith(prefix):
                        answer = STICKY[prefix]
                        break
            if answer is None:
                answer = {"preset": "good"}
            preset = answer.get("preset")
            good = good_answer(path, query) if preset in ("good", "slow", "truncated") else None
        self.respond(answer, preset, path, good)

    def respond(self, answer, preset, path, good):
        delay = float(answer.get("delay", 0))
        if delay > 0:
            time.sleep(delay)
        if preset is None:
            return self.send_text(int(answer.get("status", 200)), answer.get("body", ""), answer.get("headers"))
        if preset in ("good", "slow"):
            if good is None:
                return self.send_text(404, "not found")
            return self.send_text(200, good)
        if preset == "notjson":
            return self.send_text(200, "result(<html>this is not json</html>)")
        if preset == "wrongtypes":
            return self.send_text(200, wrong_types(path))
        if preset == "hugenext":
            return self.send_text(200, jsonp({"count": 0, "from": 1, "next": 1e300, "msgs": []}))
        if preset == "huge":
            return self.send_text(200, "result(" + " " * (2 << 20) + "{})")
        if preset == "truncated":
            data = (good or "result({\"count\":0})").encode("utf-8")
            self.send_text(200, data[: len(data) // 2], length=len(data))
            self.close_now()
            return
        if preset == "stall":
            end = time.monotonic() + float(answer.get("seconds", 60))
            while time.monotonic() < end:
                time.sleep(0.05)
            self.close_now()
            return
        if preset == "close":
            self.close_now()
            return
        if preset == "redirect":
            return self.send_text(int(answer.get("status", 302)), "", {"Location": answer["location"]})
        return self.send_text(500, "unknown preset")

    def close_now(self):
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def control(self, path, body):
        try:
            req = json.loads(body.decode("utf-8")) if body else {}
        except ValueError:
            return self.send_text(400, "bad json")
        with LOCK:
            if path == "/_ctl/room":
                STATE.update(req)
            elif path == "/_ctl/queue":
                QUEUES.setdefault(req["prefix"], []).extend(req.get("items", []))
            elif path == "/_ctl/sticky":
                if req.get("answer") is None:
                    STICKY.pop(req["prefix"], None)
                else:
                    STICKY[req["prefix"]] = req["answer"]
            elif path == "/_ctl/log":
                return self.send_text(200, json.dumps(LOG, ensure_ascii=False), {"Content-Type": "application/json"})
            elif path == "/_ctl/reset":
                reset()
            else:
                return self.send_text(404, "unknown control")
        return self.send_text(200, "ok")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--port-file")
    ap.add_argument("--lifetime", type=float, default=900)
    args = ap.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    port = server.server_address[1]
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write(str(port))
        os.rename(tmp, args.port_file)
    else:
        print(port, flush=True)

    parent = os.getppid()
    started = time.monotonic()

    def watch():
        while os.getppid() == parent and time.monotonic() - started < args.lifetime:
            time.sleep(0.5)
        server.shutdown()

    threading.Thread(target=watch, daemon=True).start()
    server.serve_forever(poll_interval=0.2)
    return 0


if __name__ == "__main__":
    sys.exit(main())
