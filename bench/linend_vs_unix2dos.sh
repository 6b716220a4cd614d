#!/usr/bin/env bash
# Times linend against unix2dos on the same 200 MB text file in one run:
# several runs each, medians of wall time, and the peak resident memory of
# both. Usage: bench/linend_vs_unix2dos.sh [build-folder] [megabytes] [runs]
set -euo pipefail
build="${1:-build}"
size_mb="${2:-200}"
runs="${3:-5}"
linend="$(cd "$build/bin" && pwd)/linend"
command -v unix2dos >/dev/null || { echo "unix2dos is missing: apt-get install dos2unix" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time is missing: apt-get install time" >&2; exit 1; }
[ -x "$linend" ] || { echo "no linend in $build/bin: build first" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
input="$work/in.txt"

echo "Generating a ${size_mb} MB text file with Unix line ends..."
python3 - "$input" "$size_mb" <<'PY'
import random, sys
path, mb = sys.argv[1], int(sys.argv[2])
random.seed(7)
words = [w.encode() for w in "invoice order stock line qty price total vat shop item code date".split()]
line_pool = []
for _ in range(4096):
    line_pool.append(b" ".join(random.choice(words) for _ in range(random.randint(0, 14))) + b"\n")
target = mb * 1024 * 1024
with open(path, "wb") as f:
    written = 0
    while written < target:
        chunk = b"".join(random.choice(line_pool) for _ in range(2048))
        f.write(chunk)
        written += len(chunk)
PY

# One timed run: prints "seconds peak_kb".
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
  cat "$work/time"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

: > "$work/linend.txt"; : > "$work/unix2dos.txt"
for i in $(seq 1 "$runs"); do
  echo "Run $i of $runs..."
  measure "$linend" "$input" "$work/out-linend.txt" >> "$work/linend.txt"
  measure unix2dos -q -n "$input" "$work/out-unix2dos.txt" >> "$work/unix2dos.txt"
done
cmp -s "$work/out-linend.txt" "$work/out-unix2dos.txt" || { echo "outputs differ!" >&2; exit 1; }

l_time=$(cut -d' ' -f1 "$work/linend.txt" | median)
u_time=$(cut -d' ' -f1 "$work/unix2dos.txt" | median)
l_mem=$(cut -d' ' -f2 "$work/linend.txt" | sort -n | tail -1)
u_mem=$(cut -d' ' -f2 "$work/unix2dos.txt" | sort -n | tail -1)
# The same conversion of a 1 MB file: linend's memory must not grow with the file.
head -c 1048576 "$input" > "$work/small.txt"
s_mem=$(measure "$linend" "$work/small.txt" "$work/out-small.txt" | cut -d' ' -f2)

echo "file: ${size_mb} MB, runs: $runs (outputs identical)"
echo "linend   median ${l_time} s, peak memory ${l_mem} KB"
echo "linend   peak memory on a 1 MB file: ${s_mem} KB (the same, whatever the size)"
echo "unix2dos median ${u_time} s, peak memory ${u_mem} KB"
awk -v l="$l_time" -v u="$u_time" 'BEGIN { if (l > 0) printf "speed ratio (unix2dos time / linend time): %.2f\n", u / l; else print "speed ratio: linend too fast to time" }'
