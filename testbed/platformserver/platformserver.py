#!/usr/bin/env python3
"""Local stand-in for the live platform's services, for tests and for the main job.

One process, one listening port on 127.0.0.1 per service host (primary, backup and third hosts
are separate ports), each switchable through /_ctl/port to up, down (closed: connections are
refused), stall (accepted, never answered) or slow (answered after a delay). Every HTTP port
serves every path; the log names the port a request came in on. The port "main" carries the
fixture's control paths and cannot be taken down.

Services (request and answer formats as the client sends and reads them):
  configuration   GET  /checkcfg?proto_ver=..&...                 {"ret":0,"data":{...}}
  tips            GET  /req_tips?otype=json&...                   {"errcode":0,"data":{...}}
  authorisation   POST /req_prog_auth?rsptype=json&uid=..&app_ver=..  (binary "orvkey" body)
  web API         GET  /API/MivPlaySynchronization/Index?...      (start / end, signed)
                  GET  /api/MivPlaySynchronization/GetRoomUrlByMiv?usermiv=..&sign=..
                  GET  /MivPlaySynchronization/ChangeBroadTitle?userMiv=..&broardCastTitle=..&sign=..
                  GET  /api/OrvHomeData/GameList
                  POST /UploadImageService/Add/<account>/<sign>/0 (snapshot, answer "0")
  room            GET  /api/roomstatus?..., /chatroom/msgs/<room>/<from>/<next>/result,
                       /item/getallitems?callback=result
  updates         GET  /checkupdate?proto_ver=..&...              {"ret":..,"update_type":..,...}
  files           GET  any path registered with /_ctl/file or /_ctl/update (update package and
                       its .sig, installer settings and setup, P2P archives): Range answers 206,
                       throttling ("rate" bytes/s) and a stall in the middle of the body
  installer       GET  /client_web/mivlive_download/mivlive_download_url.ini (a default one)
  sign-on         POST /sso/... JSON (table SIGNON_ROUTES, open for the login protocol)
  report          POST /report  one usage-report line per line of the body, answer "ok"
  speed test      TCP  "speedtest": every 16,100-byte block answered with a short reply;
                  TCP  "check": connect only
Query values are percent-decoded with '+' kept as '+'. Signatures ("Sign", "sign" and the
snapshot's path) are checked with the configured keys; a wrong one is answered with Flag "403"
(snapshot: the text "403") and nothing is changed.

Control paths (on any HTTP port; JSON bodies, answer "ok" unless said):
  POST /_ctl/room    {"online": 12 | null, "from": 5, "next": 3, "msgs": [...], "items": [...]}
  POST /_ctl/queue   {"prefix": "/chatroom/msgs/", "items": [answer, ...]}
  POST /_ctl/sticky  {"prefix": ..., "answer": answer | null}
  GET  /_ctl/log     every request so far: [{"seq","port","mode","method","path","rawpath",
                     "query","params","headers","rawheaders","body","body64","t","status"}]
                     ("status": the answer's status once sent) (also the
                     requests a stalled or slow port held; "mode" says how it treated them)
  POST /_ctl/reset   forget state, queues, files, log; every port up; the default account again
  GET  /_ctl/ports   {"name": port, ...}
  POST /_ctl/port    {"name": "auth", "mode": "up|down|stall|slow", "delay": s, "seconds": s}
  POST /_ctl/account {"uid": 123, "account": "name", "password": "..", "nick": "..", "token": "..",
                     "ticket": "..", "grants": [{"progid": "12345", "level": 1}], "room": "..",
                     "flags": {"status": "0", "title": "0", "roomurl": "0"}, "errcode": n,
                     "priority": 1, "verify_code": "1234" (sign-on asks for this code first),
                     "verify_pic64": ".." (the picture it sends, base64; default a 1x1 PNG)}
                     adds or replaces (by uid) one account; {"uid": n, "remove": true} removes it
  POST /_ctl/state   {"config": answer, "tips": answer, "update": answer, "games": [...],
                     "keys": {"sign": "..", "room": ".."}}   (null restores the default)
  GET  /_ctl/state   the whole state: accounts, living flags, titles, snapshots, reports, ...
  POST /_ctl/file    {"path": "/x", "file": "/abs" | "data64": "..", "type": "..", "rate": n,
                     "stall_at": n, "stall_seconds": s, "stall_once": true,
                     "declared_size": n (the Content-Length a 200 claims)} (null file removes)
  POST /_ctl/update  {"update_type": 3, "app_version": "..", "desc": "..", "name": "pkg",
                     "file" | "data64", "sig_file" | "sig64", "hash": override, "ret": 0, ...}
  POST /_ctl/services-ini {"path": "/abs/Services.ini"}  writes the services settings file

An answer is {"status": 200, "body": text, "headers": {..}, "delay": s, "repeat": n} or a preset
{"preset": name, ...}: "good" (the service's answer), "notjson", "truncated" (promises more
bytes than it sends, then closes), "wrongtypes", "hugenext", "huge" (a 2 MiB answer), "slow"
(the good answer after "delay" s), "stall" (no answer for "seconds" s, default 60), "close"
(closes without an answer), "redirect" (to "location", status "status", default 302).

The server ends when its parent process ends or after --lifetime seconds; with --standalone it
serves a ready account and a lively room until SIGTERM or SIGINT.
"""
import argparse
import base64
import hashlib
import json
import os
import random
import select
import signal
import socket
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler
from urllib.parse import unquote_to_bytes

LOCK = threading.Lock()
STOP = threading.Event()

HTTP_PORTS = ["main", "config", "config_bk", "auth", "auth_bk", "auth_third", "tips", "tips_bk",
              "webapi", "gamelist", "snapshot", "room_msg", "room_item", "update", "update_bk",
              "download", "signon", "report", "web"]
TCP_PORTS = ["speedtest", "check"]

DEFAULT_SIGN_KEY = "orvlive_sign2014k"
DEFAULT_ROOM_KEY = "orvroom_snapkey2014"
SPEED_BLOCK = 16100
SPEED_REPLY = b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"

PORTS = {}      # name -> Listener
STATE = {}
QUEUES = {}
STICKY = {}
FILES = {}      # path -> file record
LOG = []
STANDALONE = False


def default_account():
    return {"uid": 123456789, "account": "orvtest", "password": "orvtest-pass", "nick": "Quilsta测试",
            "token": "tok-123456789", "ticket": "ticket-123456789",
            "grants": [{"progid": "12345", "level": 3}], "room": "880001",
            "flags": {"status": "0", "title": "0", "roomurl": "0"}}


def reset():
    STATE.clear()
    STATE.update({"online": 0, "from": 0, "next": 3, "msgs": [], "items": [],
                  "accounts": {}, "living": {}, "titles": {}, "snapshots": {}, "reports": [],
                  "config": None, "tips": None, "update": None, "games": None,
                  "keys": {"sign": DEFAULT_SIGN_KEY, "room": DEFAULT_ROOM_KEY}, "sessions": {}})
    acc = default_account()
    STATE["accounts"][str(acc["uid"])] = acc
    if STANDALONE:
        STATE["online"] = 1234
        STATE["items"] = [{"name": "flower", "title": "鲜花"}, {"name": "car", "title": "跑车"}]
    QUEUES.clear()
    STICKY.clear()
    FILES.clear()
    LOG.clear()
    for p in PORTS.values():
        p.set_mode("up")


# ---------------------------------------------------------------- helpers

def dumps(value):
    return json.dumps(value, ensure_ascii=False)


def jsonp(value):
    return "result(" + dumps(value) + ")"


def decode(raw):
    """Percent-decoding that keeps '+' as '+' (never a space); bytes as UTF-8."""
    return unquote_to_bytes(raw).decode("utf-8", "replace")


def parse_query(query):
    """Query parameters in order; the first of a repeated name wins in the dict."""
    params = {}
    if not query:
        return params
    for part in query.split("&"):
        if not part:
            continue
        name, _, value = part.partition("=")
        params.setdefault(decode(name), decode(value))
    return params


def md5hex(text):
    return hashlib.md5(text.encode("utf-8")).hexdigest()


def sign_of(fields, key):
    return md5hex("|||".join(list(fields) + [key]).lower())


def port_host(name):
    return "127.0.0.1:%d" % PORTS[name].port


def port_url(name, path=""):
    return "http://" + port_host(name) + path


def account_by_uid(uid):
    return STATE["accounts"].get(str(uid).strip())


def account_by_name(name):
    for acc in STATE["accounts"].values():
        if acc.get("account") == name or str(acc.get("uid")) == str(name):
            return acc
    return None


# ---------------------------------------------------------------- service answers
# Each returns (status, body, headers) or None when the path is not this service's.

def answer_json(value, status=200):
    return status, dumps(value), {"Content-Type": "application/json; charset=utf-8"}


def default_config():
    return {"ret": 0, "data": {
        "PushServerIPs": "127.0.0.1;",
        "TebImageSnatIP": port_host("snapshot"),
        "TebHouseDomain": port_host("webapi"),
        "TebGameListDomain": port_host("gamelist"),
        "TebRoomMsgDomain": port_host("room_msg"),
        "TebAllItemDomain": port_host("room_item"),
        "AuthServerPort": PORTS["auth"].port,
        "AuthServerDomain": port_host("auth"),
        "AuthServerBkDomain": port_host("auth_bk"),
        "AuthServerThirdIp": port_host("auth_third"),
        "TipsServerPort": PORTS["tips"].port,
        "TipsServerDomain": port_host("tips"),
        "TipsServerBkDomain": port_host("tips_bk")}}


def svc_config(req):
    return answer_json(STATE["config"] if STATE["config"] is not None else default_config())


def svc_tips(req):
    if STATE["tips"] is not None:
        return answer_json(STATE["tips"])
    last = req.params.get("tipid", "0")
    tipid = (int(last) + 1) if last.lstrip("-").isdigit() else 1
    return answer_json({"errcode": 0, "data": {
        "tipid": tipid, "title": "小提示", "content": "Quilsta tip %d: press the hotkey to show the chat." % tipid,
        "url": port_url("web", "/tips/%d.html" % tipid)}})


def svc_auth(req):
    if req.command != "POST":
        return answer_json({"errcode": 400, "data": None})
    body = req.body
    if len(body) < 24 or body[:8] != b"orvkey\0\0":
        return answer_json({"errcode": 1, "data": None})
    (length,) = struct.unpack_from("<I", body, 20)
    if length > len(body) - 24:
        return answer_json({"errcode": 1, "data": None})
    ticket = body[24:24 + length]
    acc = account_by_uid(req.params.get("uid", ""))
    if acc is None or ticket != str(acc.get("ticket", "")).encode("utf-8"):
        return answer_json({"errcode": 2, "data": None})
    if acc.get("errcode"):
        return answer_json({"errcode": acc["errcode"], "data": None})
    return answer_json({"errcode": 0, "data": {"proglist": acc.get("grants", [])}})


def flag_answer(flag, info="", room=""):
    return answer_json({"Flag": flag, "ErrorInfo": info, "RoomId": room})


def need(params, names):
    for n in names:
        if n not in params:
            return n
    return None


def sign_ok(given, fields, key):
    return given.lower() == sign_of(fields, key)


def title_of(value):
    # The client escapes '+' of the title twice ("%252B"): the once-decoded value is decoded again.
    return decode(value)


def signed_request(p, required, sign_name, fields, uid_name, flag_kind):
    """Checks parameters, Sign and account of a web-API request: (refusal, None, None) or
    (None, account, the account's Flag for this kind of request)."""
    missing = need(p, required + [sign_name])
    if missing:
        return flag_answer("400", "missing " + missing), None, None
    if not sign_ok(p[sign_name], fields(), STATE["keys"]["sign"]):
        return flag_answer("403", "Sign verify failed"), None, None
    acc = account_by_uid(p[uid_name])
    if acc is None:
        return flag_answer("-1", "no room"), None, None
    return None, acc, str(acc.get("flags", {}).get(flag_kind, "0"))


def svc_status(req):
    p = req.params
    title = title_of(p.get("BroardCastTitle", ""))
    fields = lambda: [p["UserMiv"], p["BroardCastAddress"], title, p["BroardCastIsLiving"]] + (
        [p["GameId"]] if "GameId" in p else [])
    refusal, acc, flag = signed_request(p, ["UserMiv", "BroardCastAddress", "BroardCastTitle", "BroardCastIsLiving"],
                                        "Sign", fields, "UserMiv", "status")
    if refusal:
        return refusal
    if flag == "0":
        uid = str(acc["uid"])
        STATE["living"][uid] = p["BroardCastIsLiving"] == "true"
        STATE["titles"][uid] = title
    return flag_answer(flag, "" if flag == "0" else "refused", str(acc.get("room", "")))


def svc_roomurl(req):
    p = req.params
    refusal, acc, flag = signed_request(p, ["usermiv"], "sign", lambda: [p["usermiv"]], "usermiv", "roomurl")
    if refusal:
        return refusal
    room = str(acc.get("room", ""))
    return flag_answer(flag, port_url("web", "/room/" + room) if flag == "0" else "refused", room)


def svc_title(req):
    p = req.params
    title = title_of(p.get("broardCastTitle", ""))
    refusal, acc, flag = signed_request(p, ["userMiv", "broardCastTitle"], "sign", lambda: [p["userMiv"], title],
                                        "userMiv", "title")
    if refusal:
        return refusal
    if flag == "0":
        STATE["titles"][str(acc["uid"])] = title
    return flag_answer(flag, "" if flag == "0" else "refused", str(acc.get("room", "")))


def default_games():
    return [{"GameId": 101, "GameName": "英雄联盟"}, {"GameId": 102, "GameName": "DemoGame"},
            {"GameId": 103, "GameName": "Dota 2"}]


def svc_games(req):
    return answer_json(STATE["games"] if STATE["games"] is not None else default_games())


def svc_snapshot(req):
    parts = req.rawpath.split("/")   # ["", "UploadImageService", "Add", account, sign, "0"]
    if req.command != "POST" or len(parts) != 6 or parts[5] != "0":
        return 400, "400", {}
    account, sign = parts[3], parts[4]
    if not sign_ok(sign, [account], STATE["keys"]["room"]):
        return 200, "403", {}
    if account_by_uid(account) is None:
        return 200, "-1", {}
    STATE["snapshots"][account] = {"size": len(req.body), "sha256": hashlib.sha256(req.body).hexdigest(),
                                   "type": req.headers.get("Content-Type", "")}
    return 200, "0", {}


def svc_roomstatus(req):
    obj = {}
    if STATE.get("online") is not None:
        obj["OnlineCount"] = STATE["online"]
    obj["roomid"] = req.params.get("roomid", "")
    return 200, dumps(obj), {}


CHAT_LINES = ["主播好厉害", "666", "Hello from the room", "这局稳了", "gg"]


def svc_msgs(req):
    msgs = STATE["msgs"]
    STATE["msgs"] = []
    if STANDALONE and not msgs:
        n = random.randrange(5)
        if n < 4:
            msgs = [{"type": "chat", "msg": {"user": {"username": "viewer%d" % random.randrange(100), "grade": random.randrange(1, 30)},
                                             "content": CHAT_LINES[n]}}]
        else:
            msgs = [{"type": "gift", "msg": {"user": {"username": "fan%d" % random.randrange(100), "grade": 12},
                                             "itemType": "flower", "number": random.randrange(1, 10)}}]
        STATE["online"] = 1200 + random.randrange(100)
    return 200, jsonp({"count": len(msgs), "from": STATE["from"], "next": STATE["next"], "msgs": msgs}), {}


def svc_items(req):
    return 200, jsonp(STATE["items"]), {}


def svc_update(req):
    if STATE["update"] is not None:
        return answer_json(STATE["update"])
    return answer_json({"ret": 0, "update_type": -1})


def svc_installer_settings(req):
    text = ("[DefaultInstallParam]\r\nurl=%s\r\n[P2P]\r\nurl=\r\nmin_ver=\r\n"
            % port_url("download", "/mivtv/mivlivesetup.exe"))
    return 200, text, {"Content-Type": "text/plain"}


def svc_report(req):
    if req.command != "POST":
        return 405, "", {}
    text = req.body.decode("utf-8", "replace")
    for line in text.splitlines():
        if line:
            STATE["reports"].append(line)
    return 200, "ok", {}


def svc_page(req):
    return 200, "<html><body>%s</body></html>" % req.rawpath.replace("<", "&lt;"), {"Content-Type": "text/html"}


# Sign-on: JSON over HTTP. POST /sso/login {"account", one of "digest" (MD5 hex of the first 16 GBK
# bytes of the password) | "token" | "session", "remember", ["verify_key", "verify_code"]}:
#   {"result": 0, "uid", "account", "nick", "token", "ticket" (base64), "session", "priority"},
#   {"result": 10, "uid", "verify_key", "verify_pic" (base64 PNG)} when the account has a
#   "verify_code" and the request does not carry its current "verify_key" (a request without
#   one is answered with a new key and picture), 3 wrong credential, 4 wrong code.
# POST /sso/logout {"uid", "session"}: {"result": 0}, or 1 when that session is not open.
VERIFY_PIC = base64.b64decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==")


def sso_login(req, data):
    acc = account_by_name(str(data.get("account", "")))
    if acc is None:
        return {"result": 3, "error": "no such account"}
    pwd = acc.get("password", "").encode("gbk", "replace")[:16]
    uid = str(acc["uid"])
    token_ok = data.get("token") is not None and data.get("token") == acc.get("token")
    session = STATE["sessions"].get(uid)
    session_ok = isinstance(session, str) and data.get("session") is not None and data.get("session") == session
    if not token_ok and not session_ok and str(data.get("digest", "")).lower() != hashlib.md5(pwd).hexdigest():
        return {"result": 3, "error": "wrong password"}
    if acc.get("verify_code"):
        pending = STATE.setdefault("verify", {})
        key = data.get("verify_key")
        if key is None or pending.get(uid) != key:
            pending[uid] = "%016x" % random.getrandbits(64)
            pic = acc.get("verify_pic64") or base64.b64encode(VERIFY_PIC).decode()
            return {"result": 10, "uid": acc["uid"], "verify_key": pending[uid], "verify_pic": pic}
        if str(data.get("verify_code", "")) != str(acc["verify_code"]):
            pending.pop(uid, None)
            return {"result": 4, "error": "wrong verification code"}
        pending.pop(uid, None)
    if not session_ok:
        session = "%032x" % random.getrandbits(128)
    STATE["sessions"][uid] = session
    return {"result": 0, "uid": acc["uid"], "account": acc.get("account", ""), "nick": acc.get("nick", ""),
            "token": acc.get("token", ""), "ticket": base64.b64encode(str(acc.get("ticket", "")).encode()).decode(),
            "session": session, "priority": acc.get("priority", 1)}


def sso_logout(req, data):
    uid = str(data.get("uid", ""))
    session = STATE["sessions"].get(uid)
    if session is None or (isinstance(session, str) and data.get("session") != session):
        return {"result": 1, "error": "not logged in"}
    STATE["sessions"].pop(uid, None)
    return {"result": 0}


SIGNON_ROUTES = {"/sso/login": sso_login, "/sso/logout": sso_logout}


def svc_signon(req):
    handler = SIGNON_ROUTES.get(req.rawpath)
    if handler is None:
        return None
    if req.command != "POST":
        return answer_json({"result": 405, "error": "POST only"})
    try:
        data = json.loads(req.body.decode("utf-8")) if req.body else {}
    except ValueError:
        return answer_json({"result": 400, "error": "bad json"})
    if not isinstance(data, dict):
        return answer_json({"result": 400, "error": "bad json"})
    return answer_json(handler(req, data))


EXACT = {
    "/checkcfg": svc_config,
    "/req_tips": svc_tips,
    "/req_prog_auth": svc_auth,
    "/API/MivPlaySynchronization/Index": svc_status,
    "/api/MivPlaySynchronization/GetRoomUrlByMiv": svc_roomurl,
    "/MivPlaySynchronization/ChangeBroadTitle": svc_title,
    "/api/OrvHomeData/GameList": svc_games,
    "/api/roomstatus": svc_roomstatus,
    "/item/getallitems": svc_items,
    "/checkupdate": svc_update,
    "/client_web/mivlive_download/mivlive_download_url.ini": svc_installer_settings,
    "/report": svc_report,
}
PREFIX = [("/chatroom/msgs/", svc_msgs), ("/UploadImageService/Add/", svc_snapshot), ("/sso/", svc_signon),
          ("/room/", svc_page), ("/tips/", svc_page), ("/cp/", svc_page), ("/boke/", svc_page),
          ("/newlive/", svc_page), ("/forum-", svc_page), ("/thread-", svc_page)]


def service_answer(req):
    fn = EXACT.get(req.rawpath)
    if fn is None:
        for prefix, f in PREFIX:
            if req.rawpath.startswith(prefix):
                fn = f
                break
    return fn(req) if fn else None


def wrong_types(path):
    if path == "/api/roomstatus":
        return json.dumps({"OnlineCount": "1234"})
    if path.startswith("/chatroom/msgs/"):
        return jsonp({"count": "2", "from": "7", "next": [4], "msgs": {"type": "chat"}})
    if path == "/item/getallitems":
        return jsonp({"name": "flower", "title": 5})
    return json.dumps({"ret": "0", "errcode": [], "Flag": 0, "data": "x"})


# ---------------------------------------------------------------- files (downloads)

def file_record(req):
    rec = {"type": req.get("type", "application/octet-stream"), "rate": float(req.get("rate", 0)),
           "stall_at": req.get("stall_at"), "stall_seconds": float(req.get("stall_seconds", 60)),
           "stall_once": bool(req.get("stall_once", False)), "stalled": False,
           "declared_size": req.get("declared_size")}
    if req.get("data64") is not None:
        rec["data"] = base64.b64decode(req["data64"])
    elif req.get("file"):
        with open(req["file"], "rb") as f:
            rec["data"] = f.read()
    else:
        return None
    return rec


def ctl_update(req):
    name = req.get("name", "OrvLiveSetup")
    path = "/update/" + name
    answer = {"ret": int(req.get("ret", 0)), "update_type": int(req.get("update_type", 1))}
    if "file" in req or "data64" in req:
        rec = file_record(dict(req, type="application/octet-stream"))
        FILES[path] = rec
        answer["package_hash"] = req.get("hash", hashlib.md5(rec["data"]).hexdigest())
    else:
        answer["package_hash"] = req.get("hash", "")
    sig = None
    if req.get("sig64") is not None:
        sig = {"data64": req["sig64"]}
    elif req.get("sig_file"):
        sig = {"file": req["sig_file"]}
    if sig:
        FILES[path + ".sig"] = file_record(sig)
    answer["package_uri"] = req.get("uri", port_url("download", path))
    answer["app_version"] = req.get("app_version", "2.2.0")
    answer["app_version_desc"] = req.get("desc", "")
    STATE["update"] = answer


# ---------------------------------------------------------------- HTTP handling

class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 120

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        self.handle_request(b"")

    def do_HEAD(self):
        self.handle_request(b"")

    def do_DELETE(self):
        self.handle_request(self.read_body())

    def do_PUT(self):
        self.handle_request(self.read_body())

    def do_POST(self):
        self.handle_request(self.read_body())

    def send_response(self, code, message=None):
        # The answer's status goes into the request's log entry.
        entry = getattr(self, "log_entry", None)
        if entry is not None:
            with LOCK:
                entry["status"] = code
        super().send_response(code, message)

    def read_body(self):
        if "chunked" in (self.headers.get("Transfer-Encoding") or "").lower():
            out = bytearray()
            while True:
                line = self.rfile.readline(1024)
                size = int(line.split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline(1024) not in (b"\r\n", b"\n", b""):
                        pass
                    return bytes(out)
                out += self.rfile.read(size)
                self.rfile.readline(8)
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n > 0 else b""

    def send_text(self, status, body, headers=None, length=None):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(data) if length is None else length))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)
        self.wfile.flush()

    def handle_request(self, body):
        self.log_entry = None
        listener = self.server
        path, _, query = self.path.partition("?")
        self.rawpath = path
        self.params = parse_query(query)
        self.body = body
        if path.startswith("/_ctl/"):
            return self.control(path, body)
        with listener.cond:
            mode, generation, delay = listener.mode, listener.generation, listener.delay
        with LOCK:
            self.log_entry = {"seq": len(LOG), "port": listener.name, "mode": mode, "method": self.command,
                        "path": self.path, "rawpath": path, "query": query, "params": self.params,
                        "t": time.monotonic(), "headers": {k: v for k, v in self.headers.items()},
                        "rawheaders": [[k, v] for k, v in self.headers.items()],
                        "body": body.decode("utf-8", "replace"),
                        "body64": base64.b64encode(body).decode("ascii")}
            LOG.append(self.log_entry)
        if mode == "stall":
            listener.hold(generation)
            return self.close_now()
        if mode == "slow":
            STOP.wait(delay)
        with LOCK:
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
            good = None
            rec = None
            if preset in ("good", "slow", "truncated"):
                rec = FILES.get(path)
                if rec is None:
                    good = service_answer(self)
        if rec is not None and preset in ("good", "slow"):
            if preset == "slow":
                time.sleep(float(answer.get("delay", 0)))
            return self.send_file(rec)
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
            return self.send_text(*good)
        if preset == "notjson":
            return self.send_text(200, "result(<html>this is not json</html>)")
        if preset == "wrongtypes":
            return self.send_text(200, wrong_types(path))
        if preset == "hugenext":
            return self.send_text(200, jsonp({"count": 0, "from": 1, "next": 1e300, "msgs": []}))
        if preset == "huge":
            return self.send_text(200, "result(" + " " * (2 << 20) + "{})")
        if preset == "truncated":
            data = (good[1] if good else "result({\"count\":0})").encode("utf-8")
            self.send_text(200, data[: len(data) // 2], length=len(data))
            return self.close_now()
        if preset == "stall":
            STOP.wait(float(answer.get("seconds", 60)))
            return self.close_now()
        if preset == "close":
            return self.close_now()
        if preset == "redirect":
            return self.send_text(int(answer.get("status", 302)), "", {"Location": answer["location"]})
        return self.send_text(500, "unknown preset")

    def send_file(self, rec):
        data = rec["data"]
        size = len(data)
        start, end, status = 0, size - 1, 200
        rng = self.headers.get("Range")
        headers = {"Content-Type": rec["type"], "Accept-Ranges": "bytes"}
        if rng:
            spec = rng.strip()
            ok = spec.startswith("bytes=") and "," not in spec
            if ok:
                a, _, b = spec[6:].partition("-")
                try:
                    if a == "":
                        n = int(b)
                        start, end = max(0, size - n), size - 1
                        ok = n > 0
                    else:
                        start = int(a)
                        end = min(int(b), size - 1) if b else size - 1
                        ok = start <= end and start < size
                except ValueError:
                    ok = False
            if not ok:
                return self.send_text(416, "", {"Content-Range": "bytes */%d" % size})
            status = 206
            headers["Content-Range"] = "bytes %d-%d/%d" % (start, end, size)
        length = end - start + 1 if size else 0
        self.send_response(status)
        for k, v in headers.items():
            self.send_header(k, v)
        declared = rec.get("declared_size")
        self.send_header("Content-Length", str(length if declared is None or status != 200 else int(declared)))
        self.end_headers()
        if self.command == "HEAD":
            return self.wfile.flush()
        stall_at = rec["stall_at"]
        with LOCK:
            stall = stall_at is not None and not (rec["stall_once"] and rec["stalled"])
        pos = start
        rate = rec["rate"]
        # a throttled body goes out in pieces of a tenth of a second's worth (a byte at least)
        chunk = 16384 if rate <= 0 else max(1, min(16384, int(rate / 10)))
        began = time.monotonic()
        sent = 0
        try:
            while pos <= end:
                stop = end + 1
                if stall and pos <= stall_at:
                    stop = min(stop, int(stall_at))
                    if pos == stop:
                        with LOCK:
                            rec["stalled"] = True
                        self.wfile.flush()
                        STOP.wait(rec["stall_seconds"])
                        return self.close_now()
                n = min(chunk, stop - pos)
                self.wfile.write(data[pos:pos + n])
                pos += n
                sent += n
                if rate > 0:
                    ahead = sent / rate - (time.monotonic() - began)
                    if ahead > 0:
                        self.wfile.flush()
                        if STOP.wait(ahead):
                            return self.close_now()
            self.wfile.flush()
        except OSError:
            self.close_connection = True

    def close_now(self):
        self.close_connection = True
        try:
            self.wfile.flush()
        except OSError:
            pass
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def control(self, path, body):
        try:
            req = json.loads(body.decode("utf-8")) if body else {}
        except ValueError:
            return self.send_text(400, "bad json")
        try:
            return self.control_inner(path, req)
        except (KeyError, TypeError, ValueError, OSError) as e:
            return self.send_text(400, "bad control request: %s" % e)

    def control_inner(self, path, req):
        json_headers = {"Content-Type": "application/json"}
        if path == "/_ctl/port":
            name = req["name"]
            if name not in PORTS or (name == "main" and req.get("mode") != "up"):
                return self.send_text(400, "unknown port or the main port")
            PORTS[name].set_mode(req["mode"], req.get("delay", 2), req.get("seconds", 60))
            return self.send_text(200, "ok")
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
                return self.send_text(200, dumps(LOG), json_headers)
            elif path == "/_ctl/reset":
                reset()
            elif path == "/_ctl/ports":
                return self.send_text(200, dumps({n: p.port for n, p in PORTS.items()}), json_headers)
            elif path == "/_ctl/account":
                uid = str(int(req["uid"]))
                if req.get("remove"):
                    STATE["accounts"].pop(uid, None)
                else:
                    acc = default_account()
                    acc.update(req)
                    acc["uid"] = int(uid)
                    STATE["accounts"][uid] = acc
            elif path == "/_ctl/state":
                if self.command == "GET":
                    return self.send_text(200, dumps({k: v for k, v in STATE.items()}), json_headers)
                for key in ("config", "tips", "update", "games"):
                    if key in req:
                        STATE[key] = req[key]
                if "keys" in req:
                    STATE["keys"].update(req["keys"] or {"sign": DEFAULT_SIGN_KEY, "room": DEFAULT_ROOM_KEY})
            elif path == "/_ctl/file":
                rec = file_record(req)
                if rec is None:
                    FILES.pop(req["path"], None)
                else:
                    FILES[req["path"]] = rec
            elif path == "/_ctl/update":
                ctl_update(req)
            elif path == "/_ctl/services-ini":
                write_services_ini(req["path"])
            else:
                return self.send_text(404, "unknown control")
        return self.send_text(200, "ok")


# ---------------------------------------------------------------- listeners

def bind_socket(port, listen):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", port))
    if listen:
        s.listen(64)
    return s


class Listener:
    """One port. Down: the port stays bound without listening, so connections are refused and
    no other program takes the port meanwhile. The acceptor thread makes mode changes."""

    def __init__(self, name, port, kind):
        self.name = name
        self.kind = kind
        self.sock = bind_socket(port, True)
        self.port = self.sock.getsockname()[1]
        self.mode = "up"
        self.want = "up"
        self.delay = 2.0
        self.seconds = 60.0
        self.cond = threading.Condition()
        self.generation = 0

    def set_mode(self, mode, delay=2.0, seconds=60.0):
        if mode not in ("up", "down", "stall", "slow"):
            raise ValueError("mode " + str(mode))
        with self.cond:
            self.delay = float(delay)
            self.seconds = float(seconds)
            self.want = mode
            self.generation += 1
            self.cond.notify_all()
        ACCEPTOR.wake()
        with self.cond:
            end = time.monotonic() + 5
            while self.mode != mode and time.monotonic() < end:
                self.cond.wait(0.05)

    def apply_mode(self):
        """On the acceptor thread: the socket follows the wanted mode."""
        with self.cond:
            want = self.want
            if (want == "down") != (self.mode == "down"):
                self.sock.close()
                self.sock = bind_socket(self.port, want != "down")
            self.mode = want
            self.cond.notify_all()

    def hold(self, generation):
        """Stall: hold until the mode changes, the stall time ends or the server stops."""
        end = time.monotonic() + self.seconds
        with self.cond:
            while not STOP.is_set() and self.generation == generation:
                left = end - time.monotonic()
                if left <= 0:
                    break
                self.cond.wait(min(left, 0.5))

    def serve(self, conn, addr):
        try:
            if self.kind == "tcp":
                return self.serve_tcp(conn)
            conn.settimeout(Handler.timeout)
            Handler(conn, addr, self)
        except OSError:
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def serve_tcp(self, conn):
        with self.cond:
            mode, generation, delay = self.mode, self.generation, self.delay
        total = 0
        try:
            if mode == "stall":
                self.hold(generation)
                return
            if self.name == "check":
                return
            conn.settimeout(60)
            block = 0
            while not STOP.is_set():
                data = conn.recv(65536)
                if not data:
                    break
                total += len(data)
                block += len(data)
                while block >= SPEED_BLOCK:
                    block -= SPEED_BLOCK
                    with self.cond:
                        mode, generation, delay = self.mode, self.generation, self.delay
                    if mode == "stall":
                        self.hold(generation)
                        return
                    if mode == "slow":
                        STOP.wait(delay)
                    conn.sendall(SPEED_REPLY)
        except OSError:
            pass
        finally:
            with LOCK:
                LOG.append({"seq": len(LOG), "port": self.name, "method": "TCP", "path": "", "rawpath": "",
                            "query": "", "params": {}, "t": time.monotonic(), "headers": {}, "rawheaders": [],
                            "body": "", "body64": "", "bytes": total})


class Acceptor:
    """One thread accepts on every listening port; a pipe wakes it for mode changes."""

    def __init__(self):
        self.wake_r, self.wake_w = os.pipe()
        os.set_blocking(self.wake_w, False)

    def wake(self):
        try:
            os.write(self.wake_w, b"x")
        except BlockingIOError:
            pass

    def start(self):
        threading.Thread(target=self.loop, daemon=True).start()

    def loop(self):
        while not STOP.is_set():
            listeners = list(PORTS.values())
            for p in listeners:
                p.apply_mode()
            socks = {p.sock: p for p in listeners if p.mode != "down"}
            try:
                ready, _, _ = select.select(list(socks) + [self.wake_r], [], [], 0.5)
            except (OSError, ValueError):
                continue
            for s in ready:
                if s == self.wake_r:
                    os.read(self.wake_r, 4096)
                    continue
                try:
                    conn, addr = s.accept()
                except OSError:
                    continue
                threading.Thread(target=socks[s].serve, args=(conn, addr), daemon=True).start()


ACCEPTOR = Acceptor()


# ---------------------------------------------------------------- services settings file

def services_ini_text():
    h = port_host
    p = lambda n: PORTS[n].port
    return "\n".join([
        "; Services of the local platform emulator (pid %d)." % os.getpid(),
        "[Config]", "Host=" + h("config"), "BackupHost=" + h("config_bk"), "Port=%d" % p("config"), "",
        "[Auth]", "Host=" + h("auth"), "BackupHost=" + h("auth_bk"), "ThirdHost=" + h("auth_third"),
        "Port=%d" % p("auth"), "",
        "[Tips]", "Host=" + h("tips"), "BackupHost=" + h("tips_bk"), "Port=%d" % p("tips"), "",
        "[WebApi]", "Host=" + h("webapi"), "GameListHost=" + h("gamelist"),
        "SignKey=" + STATE["keys"]["sign"], "RoomSignKey=" + STATE["keys"]["room"], "",
        "[Snapshot]", "Host=" + h("snapshot"), "Port=%d" % p("snapshot"), "",
        "[Room]", "OnlineHost=" + h("webapi"), "MsgHost=" + h("room_msg"), "ItemHost=" + h("room_item"), "",
        "[Upload]", "Servers=127.0.0.1;", "Server=127.0.0.1", "SpeedTestPort=%d" % p("speedtest"),
        "CheckPort=%d" % p("check"), "",
        "[SignOn]", "Url=" + port_url("signon"), "",
        "[Update]", "Host=" + h("update"), "BackupHost=" + h("update_bk"), "Port=%d" % p("update"),
        "InfoHost=" + h("web"), "",
        "[Installer]", "SettingsUrl=" + port_url("download", "/client_web/mivlive_download/mivlive_download_url.ini"),
        "SetupUrl=" + port_url("download", "/mivtv/mivlivesetup.exe"), "",
        "[Report]", "Url=" + port_url("report", "/report"), "",
        "[Web]", "VideoSiteHost=" + h("web"), "LiveManageHost=" + h("web"), "ForumHost=" + h("web"),
        "AudioHelpUrl=" + port_url("web", "/thread-1207-1-1.html"),
        "AccountSignUpUrl=" + port_url("web", "/account/signup"), "AccountHost=" + port_url("web"),
        "SignUpUrl=" + port_url("web", "/live/signup.html"), "LevelHelpUrl=" + port_url("web", "/thread-1208-1-1.html"), "",
        "[Games]", "Watch=orv_d3d9_demo;GdiGame;cs2;dota2", "",
        "[Skin]", "DefaultShortName=D3D9Demo", "InstantExe=orv_d3d9_demo",
        "AppliedText=\u76ae\u80a4\u5df2\u5e94\u7528\uff0c\u8fdb\u5165\u6e38\u620f\u540e\u5373\u53ef\u770b\u5230\u6548\u679c"
        "\uff08\u6e38\u620f\u5927\u5385\u754c\u9762\u9664\u5916\uff09\u3002", ""])


def write_atomic(path, text):
    tmp = "%s.%d.tmp" % (path, os.getpid())
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.rename(tmp, path)


def write_services_ini(path):
    write_atomic(path, services_ini_text())


def main():
    global STANDALONE
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, default=0, help="port of the main (control) port; 0: any")
    ap.add_argument("--port-file", help="receives the main port")
    ap.add_argument("--ports-file", help="receives every port as JSON {name: port}")
    ap.add_argument("--services-ini", help="receives a Services.ini pointing at this server")
    ap.add_argument("--lifetime", type=float, default=900)
    ap.add_argument("--standalone", action="store_true", help="serve a ready account and room until stopped")
    args = ap.parse_args()
    STANDALONE = args.standalone

    for name in HTTP_PORTS:
        PORTS[name] = Listener(name, args.port if name == "main" else 0, "http")
    for name in TCP_PORTS:
        PORTS[name] = Listener(name, 0, "tcp")
    ACCEPTOR.start()
    with LOCK:
        reset()
    if args.services_ini:
        write_services_ini(args.services_ini)
    if args.ports_file:
        write_atomic(args.ports_file, dumps({n: p.port for n, p in PORTS.items()}))
    if args.port_file:
        write_atomic(args.port_file, str(PORTS["main"].port))
    if not (args.port_file or args.ports_file):
        print(PORTS["main"].port, flush=True)

    signal.signal(signal.SIGTERM, lambda *a: STOP.set())
    signal.signal(signal.SIGINT, lambda *a: STOP.set())
    parent = os.getppid()
    started = time.monotonic()
    while not STOP.is_set():
        if not STANDALONE and (os.getppid() != parent or time.monotonic() - started >= args.lifetime):
            break
        STOP.wait(0.5)
    STOP.set()
    return 0


if __name__ == "__main__":
    sys.exit(main())
