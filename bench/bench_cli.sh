#!/usr/bin/env bash
# The batch command against the peer batch label tool, whole processes from start to exit, side by side
# on the same records and the same 60 x 30 mm label: `tagmill print --pdf` and `glabels-3-batch`.
#   1 record and 3,000 records: median wall time of each and the ratio;
#   peak resident memory of tagmill for 300, 3,000 and 30,000 labels (and of the peer for what it ran).
# Not a test: run it by hand on a quiet machine.
#
#   bench/bench_cli.sh [BUILD_DIR]        (default: build/default)
#   PEER_RUNS=2 RUNS=15 bench/bench_cli.sh
#
# Needs glabels-3-batch (Debian package glabels), hyperfine, /usr/bin/time (package time), python3,
# pdfinfo; the peer's template and record generator from PEER_BENCH (default /work/shared/peer-bench).
# The peer takes over a minute and about 5 GB for 3,000 records, so it runs PEER_RUNS times (default 1).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(dirname "$here")"
build="$(cd "${1:-$repo/build/default}" && pwd)"
peer="${PEER_BENCH:-/work/shared/peer-bench}"
runs="${RUNS:-10}"
peer_runs="${PEER_RUNS:-1}"
tagmill="$build/tagmill"

for tool in glabels-3-batch hyperfine python3 pdfinfo; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (apt-get install glabels hyperfine poppler-utils)"; exit 2; }
done
[ -x /usr/bin/time ] || { echo "missing: /usr/bin/time (apt-get install time)"; exit 2; }
[ -x "$tagmill" ] || { echo "missing: $tagmill (build it first)"; exit 2; }
[ -f "$peer/label60x30.glabels" ] || { echo "missing: $peer/label60x30.glabels (set PEER_BENCH)"; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# The same records for both tools: a CSV for the peer, a SQLite table (code as TEXT) for Tagmill, and a
# settings folder whose database settings point at that table.
for n in 1 300 3000 30000; do
    python3 "$peer/gen_csv.py" "$n" > "r$n.csv"
    python3 - "r$n.csv" "r$n.db" <<'EOF'
import csv, sqlite3, sys
rows = list(csv.DictReader(open(sys.argv[1], newline="")))
db = sqlite3.connect(sys.argv[2])
db.execute("CREATE TABLE EMP (bar TEXT, hi TEXT, mei TEXT, as2 INTEGER)")
db.executemany("INSERT INTO EMP VALUES (?, ?, ?, ?)",
               [(r["code"], r["name1"], r["name2"], int(r["price"])) for r in rows])
db.commit()
EOF
    mkdir "s$n"
    cp "$repo"/defaults/vururoridav*.txt "s$n/"
    printf '"DB","USER","PASS","TABLE","KENSAKU"\r\n"sqlite:%s","","","EMP","select bar,hi,mei,as2 from "\r\n' \
        "$work/r$n.db" > "s$n/vururoridav2.txt"
done

tm() { echo "$tagmill print --quiet --limit 0 --settings $work/s$1 --pdf $work/t$1.pdf"; }
gl() { echo "glabels-3-batch -o $work/p$1.pdf -i $work/r$1.csv $peer/label60x30.glabels"; }

echo "== 1 record: tagmill and the peer, $runs runs each"
hyperfine -N --warmup 2 --runs "$runs" --export-json one.json "$(tm 1)" "$(gl 1)"

echo "== 3,000 records: tagmill, $runs runs"
hyperfine -N --warmup 1 --runs "$runs" --export-json tm3000.json "$(tm 3000)"

echo "== 3,000 records: the peer, $peer_runs run(s)"
: > peer3000.txt
for _ in $(seq "$peer_runs"); do
    # shellcheck disable=SC2046
    /usr/bin/time -f "%e %M" -o peer.time $(gl 3000) 2>/dev/null
    cat peer.time >> peer3000.txt
done

echo "== peak memory"
: > mem.txt
for n in 300 3000 30000; do
    # shellcheck disable=SC2046
    /usr/bin/time -f "tagmill $n %e %M" -a -o mem.txt $(tm "$n")
done
# shellcheck disable=SC2046
/usr/bin/time -f "peer 1 %e %M" -a -o mem.txt $(gl 1) 2>/dev/null

for f in t1 t3000 t30000 p1 p3000; do
    echo "$f.pdf: $(pdfinfo "$f.pdf" | awk '/^Pages:/ {print $2}') pages"
done

python3 - <<'EOF'
import json, statistics
def med(path, i):
    return statistics.median(json.load(open(path))["results"][i]["times"])
one_t, one_p = med("one.json", 0), med("one.json", 1)
t3 = med("tm3000.json", 0)
peer = [line.split() for line in open("peer3000.txt") if line.strip()]
p3 = statistics.median(float(e) for e, _ in peer)
p3_mem = max(int(m) for _, m in peer) / 1024
print()
print("| case | tagmill (median) | glabels-3-batch (median) | ratio |")
print("|---|---|---|---|")
print(f"| 1 record | {one_t*1000:.0f} ms | {one_p*1000:.0f} ms | {one_p/one_t:.1f}x |")
print(f"| 3,000 records to one PDF | {t3:.2f} s | {p3:.1f} s ({len(peer)} run(s), {p3_mem/1024:.1f} GiB) | {p3/t3:.0f}x |")
print()
print("| labels | tagmill wall | tagmill peak memory |")
print("|---|---|---|")
for line in open("mem.txt"):
    who, n, e, kb = line.split()
    if who == "tagmill":
        print(f"| {int(n):,} | {float(e):.2f} s | {int(kb)/1024:.1f} MiB |")
    else:
        print(f"| peer, {n} record | {float(e):.2f} s | {int(kb)/1024:.1f} MiB |")
EOF
