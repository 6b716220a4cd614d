#!/bin/sh
# Fails when the synopsis of a manual page leaves out a switch that the
# program's sources read: every standalone string literal that looks like one
# of its switches ("/MP:", "/U", "/?", "--version", "-h"; other one-letter
# options are those of programs it starts) must appear as a word of the
# page's SYNOPSIS, as man shows it.
# Usage: check-switches.sh PAGE SOURCE...
set -u
page="$1"; shift
synopsis=$(LC_ALL=C.UTF-8 MANWIDTH=250 man -E ascii -l "$page" 2>/dev/null | col -b |
  sed -n '/^SYNOPSIS/,/^[A-Z]/p' | sed '1d;$d')
if [ -z "$synopsis" ]; then
  echo "$page: no SYNOPSIS section"; exit 1
fi
switches=$(grep -ohE '"(/[A-Z]+:?|/\?|--[a-z][a-z-]*|-h)"' "$@" | tr -d '"' | sort -u)
if [ -z "$switches" ]; then
  echo "no switches found in $*"; exit 1
fi
missing=""
for s in $switches; do
  # A word of the synopsis: the switch, followed by its value's name or a
  # bracket, bar or blank.
  printf '%s\n' "$synopsis" | grep -qE "(^|[][ |])$(printf '%s' "$s" | sed 's/[?]/\\?/')" ||
    missing="$missing $s"
done
if [ -n "$missing" ]; then
  echo "$page: the synopsis does not name:$missing"; exit 1
fi
echo "$page: the synopsis names all of:" $switches
