#!/usr/bin/env python3
"""A throwaway HTTPS file server for the update-check tests.

usage: update_server.py ROOT CERT KEY

Serves the files under ROOT on 127.0.0.1 (a free port, printed on the first line of stdout).
A path starting with /slow/ serves the rest of the path in 16 KiB pieces, one every 0.1 s.
Stops by itself when its standard input reaches end of file (the test ended or died) and after
120 seconds at the latest.
"""
import http.server
import os
import ssl
import sys
import threading
import time

root, cert, key = sys.argv[1:4]
real_root = os.path.realpath(root)


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        slow = self.path.startswith('/slow/')
        rel = self.path[len('/slow/'):] if slow else self.path.lstrip('/')
        full = os.path.realpath(os.path.join(real_root, rel))
        if not full.startswith(real_root + os.sep) or not os.path.isfile(full):
            self.send_error(404)
            return
        with open(full, 'rb') as f:
            data = f.read()
        self.send_response(200)
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        try:
            if slow:
                for i in range(0, len(data), 16384):
                    self.wfile.write(data[i:i + 16384])
                    self.wfile.flush()
                    time.sleep(0.1)
            else:
                self.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass


def stop_at_eof():
    sys.stdin.read()
    os._exit(0)


def stop_later():
    time.sleep(120)
    os._exit(0)


server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
threading.Thread(target=stop_at_eof, daemon=True).start()
threading.Thread(target=stop_later, daemon=True).start()
print(server.server_address[1], flush=True)
server.serve_forever()
