#!/usr/bin/env bash
# Peak resident memory of `tagmill print --one-job` to a print queue, against the run's length: the whole
# run is one job, spooled to a file as it is made, so memory should not grow with the labels. For scale,
# the same records written with `--pdf`. The queue is a raw queue of a private scheduler (the test
# scheduler's script) whose printer is a local listener that reads and drops every job.
# Not a test: run it by hand on a quiet machine.
#
#   bench/bench_one_job_memory.sh [BUILD_DIR]        (default: build/default)
#   SIZES="2000 20000 60000" bench/bench_one_job_memory.sh
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(dirname "$here")"
build="$(cd "${1:-$repo/build/default}" && pwd)"
sizes="${SIZES:-2000 20000 60000}"
tagmill="$build/tagmill"
[ -x "$tagmill" ] || { echo "missing: $tagmill (build it first)"; exit 2; }
[ -x /usr/bin/time ] || { echo "missing: /usr/bin/time (apt-get install time)"; exit 2; }

work="$(mktemp -d)"
env_file="$work/services.env"
listener_pid=""
cleanup() {
    [ -n "$listener_pid" ] && kill "$listener_pid" 2>/dev/null || true
    "$repo/scripts/services/cups" stop "$env_file" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
"$repo/scripts/services/cups" start "$env_file" >/dev/null
# shellcheck disable=SC1090
source "$env_file"

# The printer: takes every job on a loopback port and drops it.
python3 - "$work/port" <<'EOF' &
import socket, sys, threading
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(16)
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
def drain(c):
    while c.recv(1 << 16): pass
    c.close()
while True:
    c, _ = s.accept(); threading.Thread(target=drain, args=(c,), daemon=True).start()
EOF
listener_pid=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port="$(cat "$work/port")"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo -n --preserve-env=CUPS_SERVER)
"${sudo_cmd[@]}" lpadmin -p BenchSink -E -v "socket://127.0.0.1:$port" 2>/dev/null

for n in $sizes; do
    python3 - "$work/r$n.db" "$n" <<'EOF'
import sqlite3, sys
n = int(sys.argv[2])
def jan(body):
    digits = [int(d) for d in body]
    check = (10 - sum(d * (3 if i % 2 else 1) for i, d in enumerate(digits)) % 10) % 10
    return body + str(check)
db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TABLE EMP (bar TEXT, hi TEXT, mei TEXT, as2 INTEGER)")
db.executemany("INSERT INTO EMP VALUES (?, ?, ?, ?)",
               [(jan("49%010d" % i), "商品%d" % i, "規格%d" % i, 100 + i % 900) for i in range(1, n + 1)])
db.commit()
EOF
    mkdir "$work/s$n"
    cp "$repo"/defaults/vururoridav*.txt "$work/s$n/"
    printf '"DB","USER","PASS","TABLE","KENSAKU"\r\n"sqlite:%s","","","EMP","select bar,hi,mei,as2 from "\r\n' \
        "$work/r$n.db" > "$work/s$n/vururoridav2.txt"
done

echo "labels  one job: s  MiB   --pdf: s  MiB"
for n in $sizes; do
    /usr/bin/time -f "%e %M" -o "$work/job.time" \
        "$tagmill" print --quiet --limit 0 --one-job --printer BenchSink --settings "$work/s$n"
    /usr/bin/time -f "%e %M" -o "$work/pdf.time" \
        "$tagmill" print --quiet --limit 0 --pdf "$work/t$n.pdf" --settings "$work/s$n"
    read -r js jk < "$work/job.time"
    read -r ps pk < "$work/pdf.time"
    printf '%6d  %11s %5.1f   %8s %5.1f\n' "$n" "$js" "$(echo "$jk / 1024" | bc -l)" "$ps" \
        "$(echo "$pk / 1024" | bc -l)"
done
