#!/bin/sh
# Writes the board recipes of README.md as files for the package: the section
# "Running under a Linux board" as README.md, and every wrapper script it
# shows as a file of its own, named as its second line names it
# ("# /bbs/doors/gatepass/gatepass-sbbs: ..." gives gatepass-sbbs). The README
# stays the one place a recipe is written; the package carries its copy.
#
#   board-recipes.sh README.md OUTPUT_DIR
set -eu
readme=$1
out=$2

rm -rf "$out"
mkdir -p "$out"

awk -v out="$out" '
  function fail(message) { print "board-recipes: " message > "/dev/stderr"; failed = 1; exit 1 }
  /^## / {
    in_section = ($0 == "## Running under a Linux board")
    if (in_section) { print "# Gatepass under a Linux board" > (out "/README.md"); found = 1; next }
  }
  !in_section { next }
  { print > (out "/README.md") }
  /^```sh$/ { in_block = 1; block = ""; lines = 0; next }
  in_block && /^```$/ {
    in_block = 0
    if (name != "") {
      if (name in written) fail("two wrappers are named " name)
      written[name] = 1
      printf "%s", block > (out "/" name)
      close(out "/" name)
      count++
    }
    name = ""
    next
  }
  in_block {
    lines++
    block = block $0 "\n"
    if (lines == 2 && match($0, /^# \/bbs\/doors\/gatepass\/[A-Za-z0-9._-]+:/)) {
      name = substr($0, 23, RLENGTH - 23)
    }
  }
  END {
    if (failed) exit 1
    if (!found) fail("README.md has no section \"Running under a Linux board\"")
    if (count == 0) fail("the section shows no wrapper")
  }
' "$readme"
