#!/bin/sh
# Formats one manual page and fails when the formatter fails or has anything
# to say about it: a bad macro, a bad escape, a line that cannot be set.
# mandoc's stricter lint runs as well where it is installed.
set -u
page="$1"
status=0
said=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 "$page" 2>&1 >/dev/null) || status=$?
if [ "$status" -ne 0 ] || [ -n "$said" ]; then
  printf '%s\n' "$said"
  echo "man: $page does not format cleanly (status $status)"
  exit 1
fi
if command -v mandoc >/dev/null 2>&1; then
  said=$(mandoc -T lint -W warning "$page" 2>&1) || status=$?
  if [ "$status" -ne 0 ] || [ -n "$said" ]; then
    printf '%s\n' "$said"
    echo "mandoc: $page has warnings (status $status)"
    exit 1
  fi
fi
echo "$page: clean"
