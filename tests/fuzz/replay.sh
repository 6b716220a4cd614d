#!/usr/bin/env bash
# Runs a fuzz target once over each of its seed inputs and kept findings,
# handing it the files one by one (a libFuzzer program given a folder would
# fuzz it instead).
# Usage: replay.sh TARGET_PROGRAM FOLDER...
# A folder may be missing: a target that never found a fault has no regressions.
set -euo pipefail
program="$1"; shift
inputs=()
for folder in "$@"; do
  [ -d "$folder" ] || continue
  folder="$(cd "$folder" && pwd)"  # a target may change its working directory
  while IFS= read -r -d '' file; do inputs+=("$file"); done \
    < <(find "$folder" -maxdepth 1 -type f ! -name '.*' ! -name 'README*' -print0 | sort -z)
done
[ ${#inputs[@]} -gt 0 ] || { echo "no inputs in $*" >&2; exit 1; }
exec "$program" "${inputs[@]}"
