#!/usr/bin/env python3
"""A fake MySQL server on 127.0.0.1 that offers no TLS and asks for a clear-text password.

It sends a protocol v10 handshake without the CLIENT_SSL capability; after the client's
handshake response it sends an AuthSwitchRequest to the plugin named on the command line
(mysql_clear_password or dialog). Everything the client sends is appended to RECORD.
Usage: fake_auth_server.py PORTFILE RECORD PLUGIN. Serves connections until killed.
"""
import socket
import struct
import sys

port_file, record_file, plugin = sys.argv[1], sys.argv[2], sys.argv[3].encode()

CAPABILITIES = (0x1 | 0x4 | 0x8 | 0x200 | 0x2000 | 0x8000 | 0x10000 | 0x20000 | 0x40000 |
                0x80000 | 0x100000 | 0x200000)


def packet(seq, payload):
    return struct.pack('<I', len(payload))[:3] + bytes([seq]) + payload


def read_packet(conn, record):
    header = b''
    while len(header) < 4:
        chunk = conn.recv(4 - len(header))
        if not chunk:
            return None
        header += chunk
        record.write(chunk)
    length = int.from_bytes(header[:3], 'little')
    body = b''
    while len(body) < length:
        chunk = conn.recv(length - len(body))
        if not chunk:
            return None
        body += chunk
        record.write(chunk)
    record.flush()
    return header[3], body


def handshake():
    salt = b'abcdefghijklmnopqrst'
    return (b'\x0a' + b'5.5.5-10.11.0-MariaDB-fake\x00' + struct.pack('<I', 7) + salt[:8] +
            b'\x00' + struct.pack('<H', CAPABILITIES & 0xffff) + b'\x2d' +
            struct.pack('<H', 2) + struct.pack('<H', CAPABILITIES >> 16) + bytes([21]) +
            b'\x00' * 10 + salt[8:] + b'\x00' + b'mysql_native_password\x00')


def serve(conn, record):
    conn.sendall(packet(0, handshake()))
    answer = read_packet(conn, record)
    if answer is None:
        return
    if plugin == b'dialog':
        switch = b'\xfe' + plugin + b'\x00' + b'\x04Password: '
    else:
        switch = b'\xfe' + plugin + b'\x00'
    conn.sendall(packet(answer[0] + 1, switch))
    answer = read_packet(conn, record)
    if answer is None:
        return
    error = b'\xff' + struct.pack('<H', 1045) + b'#28000' + b'Access denied (fake server)'
    conn.sendall(packet(answer[0] + 1, error))


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(('127.0.0.1', 0))
listener.listen(4)
with open(port_file + '.tmp', 'w') as f:
    f.write(str(listener.getsockname()[1]))
import os
os.rename(port_file + '.tmp', port_file)
with open(record_file, 'ab') as record:
    while True:
        conn, _ = listener.accept()
        with conn:
            try:
                serve(conn, record)
            except OSError:
                pass
