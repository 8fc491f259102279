#!/usr/bin/env bash
# What the run journal costs a command at its size bound: a journal of LABELS labels (default 1,000,000,
# the bound; about 300 MB) in runs of 1,000, and `tagmill print --pdf --to 1` on the bundled sample
# settings, which opens the journal to tell of unfinished runs. Median wall time of RUNS runs each:
#   checked today      the journal was read through earlier the same day
#   first of the day   the day of its last read-through is yesterday, so this open reads it through
# Not a test: run it by hand on a quiet machine.
#
#   bench/bench_journal_open.sh [TAGMILL]          (default: build/default/tagmill)
#   RUNS=11 LABELS=100000 bench/bench_journal_open.sh
#
# Needs sqlite3 and /usr/bin/time (package time).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
program="${1:-$(dirname "$here")/build/default/tagmill}"
runs="${RUNS:-7}"
labels="${LABELS:-1000000}"
for tool in sqlite3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "bench_journal_open: $tool is missing" >&2; exit 2; }
done

dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
export XDG_STATE_HOME="$dir/state" XDG_CONFIG_HOME="$dir/config" QT_QPA_PLATFORM=offscreen
journal="$XDG_STATE_HOME/tagmill/journal.sqlite"

# The program makes the journal and the settings; the labels go in directly, ended runs an hour old.
"$program" print --pdf "$dir/label.pdf" --to 1 >/dev/null 2>&1
sqlite3 "$journal" >/dev/null <<EOF
DELETE FROM runs;
WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < ($labels + 999) / 1000)
INSERT INTO runs (started, user_name, host, pid, settings_dir, statement_digest, printer, paper, dpi,
                  row_from, origin, ended, how, labels_printed, message, jobs_named)
SELECT strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-1 hours'), 'clerk', 'shop', 1, '/s', 'd', 'QL', '62x29mm',
       300, 1, 'command', strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 'finished', 1000, '', 1 FROM r;
WITH RECURSIVE l(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM l WHERE i < $labels - 1)
INSERT INTO labels (run_id, number, record_row, code, text1, text2, price, title1, title2, offset_x_mm,
                    offset_y_mm, font_step_pt, job_id, job_uuid, state, sent_at, accepted_at, settled_at)
SELECT (SELECT min(id) FROM runs) + i / 1000, i % 1000 + 1, i % 1000 + 1, printf('49%011d', i),
       'ｶｯﾌﾟ麺 しょうゆ味', '2個入', 140.0, '特売', '本日限り', 0, 0, 0, i, printf('urn:uuid:%036d', i),
       'completed', strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
       strftime('%Y-%m-%dT%H:%M:%fZ', 'now') FROM l;
PRAGMA wal_checkpoint(TRUNCATE);
EOF
# Settles what the first open does once (a read-through, the run the program printed pruned).
"$program" print --pdf "$dir/label.pdf" --to 1 >/dev/null 2>&1

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
measure() {
    local before="$1"
    for _ in $(seq "$runs"); do
        [ -z "$before" ] || sqlite3 "$journal" "$before"
        /usr/bin/time -f '%e' "$program" print --pdf "$dir/label.pdf" --to 1 2>&1 >/dev/null | tail -n1
    done | median
}
echo "journal: $labels labels, $(du -m "$journal" | cut -f1) MB; median of $runs runs"
echo "checked today:    $(measure '') s"
echo "first of the day: $(measure "UPDATE meta SET value = '2000-01-01' WHERE key = 'checked'") s"
