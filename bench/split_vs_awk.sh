#!/usr/bin/env bash
# Times SplitInvoices (through bench/split_bench) against a short awk script
# doing the same split, on one generated invoice file of about 100 MB holding
# 200,000 invoices: wall time, MB/s, invoices per second and peak memory of
# both, with the two sets of ".inv" files compared byte for byte. Then shows
# that creating files stays linear: the second 100,000 invoices, written into
# a folder that already holds the first 100,000, against the first.
# Usage: bench/split_vs_awk.sh [build-folder] [invoices]
set -euo pipefail
build="${1:-build}"
invoices="${2:-200000}"
bench="$(cd "$build/bin" && pwd)/split_bench"
[ -x "$bench" ] || { echo "no split_bench in $build/bin: build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time is missing: apt-get install time" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export TARQ_PREFIX="$work/prefix"
import="$TARQ_PREFIX/drive_c/IMPORT"
archive="$TARQ_PREFIX/drive_c/ARCH"
mkdir -p "$import"

echo "Generating $invoices invoices (CR LF lines)..."
python3 - "$work" "$invoices" <<'PY'
import sys
work, count = sys.argv[1], int(sys.argv[2])
digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
def number(i):  # five characters, unique for up to 36**5 invoices
    s = ""
    for _ in range(5):
        i, r = divmod(i, 36)
        s = digits[r] + s
    return s
head = b"TH0001ZELHOST  240305 ELECINVC\r\nFH" + b"INVOICING".ljust(20) + b"V2 0001\r\n"
files = {name: open(f"{work}/{name}.txt", "wb") for name in ("full", "first", "second", "small", "few")}
for f in files.values():
    f.write(head)
small_left = 1024 * 1024
for i in range(count):
    n = number(i).encode()
    lines = [b"FD" + n + b"ACC001" + b"00000" + b"CUSTOMER %07d 240305 NET30" % i]
    for j in range(6):
        lines.append(b"DL%02d%s STOCK%06d QTY%04d PRICE%08d VAT20 DESCRIPTION OF GOODS SOLD" % (j, n, i % 999983, j + 1, i * 7 % 10**8))
    lines.append(b"TT%07d" % i)
    invoice = b"\r\n".join(lines) + b"\r\n"
    files["full"].write(invoice)
    files["first" if i < count // 2 else "second"].write(invoice)
    # Nearly the same bytes as 1% as many invoices: the other FD lines lose
    # the marker, and only the last of each hundred keeps its TT line.
    few = invoice if i % 100 == 0 else invoice.replace(b"00000CUSTOMER", b"00001CUSTOMER", 1)
    if i % 100 != 99:
        few = few[:few.rindex(b"TT")]
    files["few"].write(few)
    if small_left > 0:
        files["small"].write(invoice)
        small_left -= len(invoice)
for f in files.values():
    f.close()
PY
sync  # the generated files are on disk before anything is timed
size_mb=$(awk -v b="$(stat -c %s "$work/full.txt")" 'BEGIN { printf "%.1f", b / 1048576 }')

# The same split in awk: CR or CR LF ends a line, a leading LF is dropped,
# and the number's unsafe characters become "_".
cat > "$work/split.awk" <<'AWK'
BEGIN { RS = "\r\n|\r"; ORS = "\r\n" }
{
    line = $0
    if (substr(line, 1, 1) == "\n") line = substr(line, 2)
    tag = substr(line, 1, 2)
    if (tag == "TH") th = line
    else if (tag == "FH") { fh = line; type = toupper(substr(line, 3, 20)); sub(/ +$/, "", type) }
    else if (tag == "TT") { if (out != "") close(out); out = "" }
    else if (tag == "FD" && type == "INVOICING" && length(line) > 20 && substr(line, 14, 5) == "00000") {
        if (out != "") close(out)
        n = substr(line, 3, 5); gsub(/^ +| +$/, "", n); gsub(/[\\\/:*?"<>|]/, "_", n)
        if (length(n) < 3) n = n "INV"
        out = dir "/" n ".inv"
        print th > out; print fh > out
    }
    if (out != "") print line > out
}
AWK

# Runs a command under GNU time: "<wall s> <peak KB> <cpu s>" into $work/time,
# the command's own output into $work/out.
measure() {
  /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" >"$work/out" 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
}
# One split of a generated file by split_bench into the import folder;
# "<split seconds> <cpu seconds> <peak KB>" in $work/out.
split_one() {
  cp "$work/$1.txt" "$import/elecinvc.txt"
  measure "$bench" 'C:\IMPORT\elecinvc.txt' 'C:\IMPORT\' 'C:\ARCH\'
}
count_inv() { find "$1" -maxdepth 1 -name '*.inv' | wc -l; }

echo "Splitting with split_bench..."
split_one full; read -r z_time z_cpu z_mem < "$work/out"
z_files=$(count_inv "$import")
cmp -s "$work/full.txt" "$archive/elecinvc.txt" || { echo "the archived file differs from the received one" >&2; exit 1; }

echo "Splitting with awk..."
mkdir -p "$work/awk"
LC_ALL=C measure awk -v dir="$work/awk" -f "$work/split.awk" "$work/full.txt"
read -r a_time a_mem a_user a_sys < "$work/time"
a_cpu=$(awk -v u="$a_user" -v s="$a_sys" 'BEGIN { printf "%.2f", u + s }')
a_files=$(count_inv "$work/awk")
echo "Comparing the two sets of invoice files..."
diff -rq "$import" "$work/awk" >/dev/null || { echo "split_bench and awk wrote different files!" >&2; exit 1; }

echo "Linearity: two halves into one folder..."
rm -rf "$import" "$archive"; mkdir -p "$import"
split_one first; read -r h1_time h1_cpu _ < "$work/out"
split_one second; read -r h2_time h2_cpu _ < "$work/out"
[ "$(count_inv "$import")" -eq "$invoices" ] || { echo "the halves did not give $invoices files" >&2; exit 1; }
# The same two halves with awk, which has no path mapping: what the file
# system itself adds for a folder that already holds many files.
awk_cpu() { read -r _ _ u s < "$work/time"; awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }'; }
mkdir -p "$work/awkhalves"
LC_ALL=C measure awk -v dir="$work/awkhalves" -f "$work/split.awk" "$work/first.txt"; ah1_cpu=$(awk_cpu)
LC_ALL=C measure awk -v dir="$work/awkhalves" -f "$work/split.awk" "$work/second.txt"; ah2_cpu=$(awk_cpu)
rm -rf "$work/awkhalves"

rm -rf "$import" "$archive"; mkdir -p "$import"
split_one small; read -r _ _ s_mem < "$work/out"
rm -rf "$import" "$archive"; mkdir -p "$import"
split_one few; read -r f_time f_cpu f_mem < "$work/out"
f_files=$(count_inv "$import")
f_mb=$(find "$import" -maxdepth 1 -name '*.inv' -printf '%s\n' | awk '{ b += $1 } END { printf "%.1f", b / 1048576 }')

rate() { awk -v a="$1" -v t="$2" 'BEGIN { if (t > 0) printf "%.1f", a / t; else print "inf" }'; }
echo
echo "file: ${size_mb} MB, ${invoices} invoices (both programs wrote the same ${z_files} files)"
echo "(wall time depends on what else the machine runs; processor time is user + system)"
echo "split_bench wall ${z_time} s: $(rate "$size_mb" "$z_time") MB/s, $(rate "$z_files" "$z_time") invoices/s; processor ${z_cpu} s; peak memory ${z_mem} KB"
echo "split_bench peak memory on a 1 MB file: ${s_mem} KB; on a file of the same size as ${f_files} invoices (${f_mb} MB written): ${f_mem} KB (wall ${f_time} s, processor ${f_cpu} s)"
echo "awk         wall ${a_time} s: $(rate "$size_mb" "$a_time") MB/s, $(rate "$a_files" "$a_time") invoices/s; processor ${a_cpu} s; peak memory ${a_mem} KB"
half=$((invoices / 2))
echo "first ${half} invoices into an empty folder: wall ${h1_time} s, processor ${h1_cpu} s"
echo "next  ${half} invoices beside them:          wall ${h2_time} s, processor ${h2_cpu} s (processor ratio $(rate "$h2_cpu" "$h1_cpu"))"
echo "awk, the same two halves (the file system's own share): processor ${ah1_cpu} s, then ${ah2_cpu} s (processor ratio $(rate "$ah2_cpu" "$ah1_cpu"))"
