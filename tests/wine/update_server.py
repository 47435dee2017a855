#!/usr/bin/env python3
"""The update server of the Wine tests: python's own HTTP server over a
folder, which also logs every request (request line, agent and header lines)
and can be made slow.

  update_server.py FOLDER PORT LOG

A file FOLDER/.delay holding a number of seconds makes every answer wait that
long before it is sent.
"""
import functools
import http.server
import os
import sys
import time


class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        with open(self.server.request_log, "a", encoding="utf-8") as log:
            log.write(f"request\t{self.requestline}\n")
            for name in ("User-Agent", "Content-Type", "MySpecialHeder"):
                log.write(f"header\t{name}\t{self.headers.get(name, '-')}\n")
        delay_file = os.path.join(self.directory, ".delay")
        if os.path.exists(delay_file):
            with open(delay_file) as f:
                time.sleep(float(f.read().strip() or 0))
        super().do_GET()

    def log_message(self, *args):
        pass


def main():
    folder, port, log = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    handler = functools.partial(Handler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    server.request_log = log
    server.serve_forever()


if __name__ == "__main__":
    main()
