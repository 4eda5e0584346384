#!/usr/bin/env bash
# The HTTPS peer of the web tests: Debian's python3 http.server wrapped in TLS, on 127.0.0.1
# and a port the system picks, with a self-signed certificate made by openssl for this run.
#   https-server.sh start <folder>   writes <folder>/port once the server listens
#   https-server.sh stop <folder>    ends it
# The server also ends by itself after 15 minutes, so a run that never stops it leaves nothing.
set -euo pipefail
dir=$2
case "$1" in
start)
  rm -rf "$dir"; mkdir -p "$dir"
  openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=127.0.0.1" \
    -keyout "$dir/key.pem" -out "$dir/cert.pem" >/dev/null 2>&1
  cat >"$dir/server.py" <<'PY'
import http.server, os, ssl, sys, threading
folder = sys.argv[1]
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b"a page over TLS"
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem"))
server.socket = context.wrap_socket(server.socket, server_side=True)
threading.Timer(900, server.shutdown).start()
with open(os.path.join(folder, "port.tmp"), "w") as f:
    f.write(str(server.server_address[1]))
os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
server.serve_forever()
PY
  # Detached from CTest's pipes, so the fixture step ends while the server runs.
  setsid /usr/bin/python3 "$dir/server.py" "$dir" </dev/null >"$dir/server.log" 2>&1 &
  echo $! >"$dir/pid"
  # Python may take long to start on a loaded machine; the fixture's own time-out (60 s) is the
  # outer bound.
  while [ "$SECONDS" -lt 50 ]; do
    [ -f "$dir/port" ] && { echo "HTTPS server on port $(cat "$dir/port")"; exit 0; }
    kill -0 "$(cat "$dir/pid")" 2>/dev/null || break
    sleep 0.1
  done
  echo "the HTTPS server did not start:" >&2; cat "$dir/server.log" >&2; exit 1
  ;;
stop)
  [ -f "$dir/pid" ] && kill "$(cat "$dir/pid")" 2>/dev/null || true
  rm -f "$dir/pid" "$dir/port"
  ;;
esac
