#!/usr/bin/env bash
# Large tables through the command line, whole processes from start to exit: at 10,000, 100,000 and
# 1,000,000 rows on SQLite and on the tests' PostgreSQL server,
#   count                           tagmill count
#   last 11 rows                    tagmill print --pdf --from N-10 --to N
#   first 10 rows                   tagmill print --pdf --from 1 --to 10
# each as the median wall time of RUNS runs and the peak resident memory of the largest run; and where the
# build beside a program has bench/bench_print_window, each print window (continuous, partial):
#   window painted, last row shown  opened until its grid is painted, then scrolled to its last row until
#                                   that row is painted: median times and the largest peak resident memory
#                                   of the process at each point
# Not a test: run it by hand on a quiet machine. Several programs (builds of different commits) can be
# measured side by side on the same tables.
#
#   e=$(mktemp); scripts/services/postgresql start $e; scripts/services/cups start $e; source $e
#   bench/bench_record_rows.sh [TAGMILL ...]     (default: build/default/tagmill)
#   RUNS=11 SIZES="10000 1000000" bench/bench_record_rows.sh before/tagmill build/default/tagmill
#   scripts/services/cups stop $e; scripts/services/postgresql stop $e
#
# Needs python3, psql and /usr/bin/time (package time).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(dirname "$here")"
runs="${RUNS:-7}"
sizes="${SIZES:-10000 100000 1000000}"
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=("$repo/build/default/tagmill")

for tool in python3 psql; do
    command -v "$tool" >/dev/null || { echo "missing: $tool"; exit 2; }
done
[ -x /usr/bin/time ] || { echo "missing: /usr/bin/time (apt-get install time)"; exit 2; }
for p in "${programs[@]}"; do
    [ -x "$p" ] || { echo "missing: $p (build it first)"; exit 2; }
done
[ -n "${TAGMILL_PG_HOST:-}" ] || { echo "TAGMILL_PG_* not set: start scripts/services/postgresql and source its file"; exit 2; }

work="$(mktemp -d)"
# What the runs keep of their own (the print history) stays in the work folder, not the user's.
export XDG_STATE_HOME="$work/state"
export PGPASSWORD="$TAGMILL_PG_PASS"
pg() { psql -q -X -v ON_ERROR_STOP=1 -h "$TAGMILL_PG_HOST" -p "$TAGMILL_PG_PORT" -U "$TAGMILL_PG_USER" "$TAGMILL_PG_DB" "$@"; }
cleanup() {
    for n in $sizes; do pg -c "drop table if exists bench_rows_$n" >/dev/null 2>&1 || true; done
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

# The same rows in both databases: valid EAN-13 codes as text, in the order of the table.
for n in $sizes; do
    python3 - "$n" "rows$n.csv" "rows$n.db" <<'EOF'
import csv, sqlite3, sys
n = int(sys.argv[1])
def ean(i):
    body = "49%010d" % i
    s = sum(int(d) * (3 if k % 2 else 1) for k, d in enumerate(body))
    return body + str((10 - s % 10) % 10)
rows = [(ean(i), "item %d" % i, "name", i % 1000) for i in range(1, n + 1)]
with open(sys.argv[2], "w", newline="") as f:
    csv.writer(f).writerows(rows)
db = sqlite3.connect(sys.argv[3])
db.execute("CREATE TABLE EMP (bar TEXT, hi TEXT, mei TEXT, as2 INTEGER)")
db.executemany("INSERT INTO EMP VALUES (?, ?, ?, ?)", rows)
db.commit()
EOF
    pg -c "drop table if exists bench_rows_$n" 2>/dev/null \
        -c "create table bench_rows_$n (bar text, hi text, mei text, as2 integer)" \
        -c "\\copy bench_rows_$n from 'rows$n.csv' csv" -c "analyze bench_rows_$n"
    for db in sqlite pg; do
        mkdir "$db$n"
        cp "$repo"/defaults/vururoridav*.txt "$db$n/"
        if [ "$db" = sqlite ]; then
            source="sqlite:$work/rows$n.db" user="" pass="" table=EMP
        else
            source="postgresql://$TAGMILL_PG_HOST:$TAGMILL_PG_PORT/$TAGMILL_PG_DB"
            user="$TAGMILL_PG_USER" pass="${TAGMILL_PG_PASS//\"/\"\"}" table="bench_rows_$n"
        fi
        printf '"DB","USER","PASS","TABLE","KENSAKU"\r\n"%s","%s","%s","%s","select bar,hi,mei,as2 from "\r\n' \
            "$source" "$user" "$pass" "$table" > "$db$n/vururoridav2.txt"
    done
done

# Median wall time (ms) of RUNS runs and the largest peak resident size (MiB); the exit status must be 0.
measure() {
    local times=() peak=0 start end kib
    for _ in $(seq "$runs"); do
        start=$(date +%s%N)
        /usr/bin/time -f "%M" -o mem.txt "$@" >/dev/null 2>err.txt || {
            echo "failed: $* ($(tail -n1 err.txt))" >&2
            return 1
        }
        end=$(date +%s%N)
        times+=($(((end - start) / 1000)))
        kib=$(tail -n1 mem.txt)
        [ "$kib" -gt "$peak" ] && peak=$kib
    done
    local median
    median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
    printf '%8.1f ms %7.1f MiB' "$(echo "$median / 1000" | bc -l)" "$(echo "$peak / 1024" | bc -l)"
}

# The same for a print window through bench_print_window: median times of RUNS runs and the largest peaks
# when painted and when the last row was shown.
measure_window() {
    local painted=() last=() peak1=0 peak2=0 line kib
    for _ in $(seq "$runs"); do
        line=$("$@" 2>err.txt) || {
            echo "failed: $* ($(tail -n1 err.txt))" >&2
            return 1
        }
        painted+=($(sed -n 's/.*painted_ms=\([0-9.]*\).*/\1/p' <<<"$line"))
        last+=($(sed -n 's/.*last_ms=\([0-9.]*\).*/\1/p' <<<"$line"))
        kib=$(sed -n 's/.*painted_kib=\([0-9]*\).*/\1/p' <<<"$line")
        [ "$kib" -gt "$peak1" ] && peak1=$kib
        kib=$(sed -n 's/.*last_kib=\([0-9]*\).*/\1/p' <<<"$line")
        [ "$kib" -gt "$peak2" ] && peak2=$kib
    done
    local median1 median2
    median1=$(printf '%s\n' "${painted[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
    median2=$(printf '%s\n' "${last[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
    printf '%8.1f ms %7.1f MiB, last row %8.1f ms %7.1f MiB' "$median1" "$(echo "$peak1 / 1024" | bc -l)" \
        "$median2" "$(echo "$peak2 / 1024" | bc -l)"
}

printf '%-44s %-7s %9s  %-22s %s\n' program db rows case "median, peak"
for n in $sizes; do
    for db in sqlite pg; do
        for case in count last first; do
            for p in "${programs[@]}"; do
                case $case in
                count) args=(count --settings "$work/$db$n") ;;
                last) args=(print --quiet --pdf "$work/out.pdf" --from $((n - 10)) --to "$n" --settings "$work/$db$n") ;;
                first) args=(print --quiet --pdf "$work/out.pdf" --from 1 --to 10 --settings "$work/$db$n") ;;
                esac
                "$p" "${args[@]}" >/dev/null 2>&1 || true # warm-up: page cache and the driver loaded
                printf '%-44s %-7s %9s  %-22s %s\n' "${p:$((${#p} > 44 ? ${#p} - 44 : 0))}" "$db" "$n" "$case" \
                    "$(measure "$p" "${args[@]}")"
            done
        done
        for window in F_CustInput F_CustInput2; do
            for p in "${programs[@]}"; do
                b="$(dirname "$p")/bench/bench_print_window"
                [ -x "$b" ] || continue
                args=(--settings "$work/$db$n" --window "$window")
                "$b" "${args[@]}" >/dev/null 2>&1 || true # warm-up
                case=$([ "$window" = F_CustInput ] && echo "continuous window" || echo "partial window")
                printf '%-44s %-7s %9s  %-22s %s\n' "${b:$((${#b} > 44 ? ${#b} - 44 : 0))}" "$db" "$n" "$case" \
                    "$(measure_window "$b" "${args[@]}")"
            done
        done
    done
done
