# MicroPython's own WebREPL (the _webrepl and websocket modules, os.dupterm) on its unix port,
# as a board with WiFi serves it: run with `micropython -i unixwebrepl.py PORT PASSWORD FOLDER`
# on a unix port built with MICROPY_PY_WEBREPL and MICROPY_PY_OS_DUPTERM. It accepts one
# client, does the WebSocket upgrade, and hands the REPL to the client from the folder FOLDER.
# The port has no SHA-1 without its TLS library, so the upgrade's key is computed here.
import sys, socket, binascii, os, websocket, _webrepl

port = int(sys.argv[1])
pw = sys.argv[2]
os.chdir(sys.argv[3])

def sha1(data):
    h = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0]
    n = len(data)
    data = bytes(data) + b"\x80" + bytes((55 - n) % 64) + (n * 8).to_bytes(8, "big")
    rol = lambda x, k: ((x << k) | (x >> (32 - k))) & 0xFFFFFFFF
    for o in range(0, len(data), 64):
        w = [int.from_bytes(data[o + 4 * i:o + 4 * i + 4], "big") for i in range(16)]
        for i in range(16, 80):
            w.append(rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1))
        a, b, c, d, e = h
        for i in range(80):
            if i < 20: f, k = (b & c) | (~b & d), 0x5A827999
            elif i < 40: f, k = b ^ c ^ d, 0x6ED9EBA1
            elif i < 60: f, k = (b & c) | (b & d) | (c & d), 0x8F1BBCDC
            else: f, k = b ^ c ^ d, 0xCA62C1D6
            a, b, c, d, e = (rol(a, 5) + (f & 0xFFFFFFFF) + e + k + w[i]) & 0xFFFFFFFF, a, rol(b, 30), c, d
        h = [(x + y) & 0xFFFFFFFF for x, y in zip(h, (a, b, c, d, e))]
    return b"".join(x.to_bytes(4, "big") for x in h)

def accept_key(key):
    return binascii.b2a_base64(sha1(key + b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"))[:-1]

def handshake(cl):
    f = cl.makefile("rwb", 0)
    f.readline()
    key = None
    while True:
        l = f.readline()
        if not l or l == b"\r\n":
            break
        if b":" in l:
            h, v = [x.strip() for x in l.split(b":", 1)]
            if h.lower() == b"sec-websocket-key":
                key = v
    cl.send(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ")
    cl.send(accept_key(key))
    cl.send(b"\r\n\r\n")
    # The port's file on the socket closes the socket's descriptor when it is collected.
    return f

s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(socket.getaddrinfo("127.0.0.1", port)[0][-1])
s.listen(1)
print("WebREPL auf", port)
cl, addr = s.accept()
request = handshake(cl)
_webrepl.password(pw)
ws = _webrepl._webrepl(websocket.websocket(cl, True))
os.dupterm(ws)
