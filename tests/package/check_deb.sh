#!/usr/bin/env bash
# Builds the Debian package from a build directory with cpack, unpacks it into
# a scratch root and checks what a sysop installing it gets: the two programs,
# their man pages, the example board, the dependencies, and a door that runs
# from the installed files.
#
#   check_deb.sh BINARY_DIR VERSION
set -euo pipefail
binary_dir=$1
version=$2

scratch=$(mktemp -d "${TMPDIR:-/tmp}/gatepass-deb.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

(cd "$binary_dir" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) || {
  cat "$scratch/cpack.log"
  fail "cpack -G DEB failed"
  exit 1
}
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { fail "cpack made no single .deb"; exit 1; }
deb=${debs[0]}
echo "package: $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = gatepass ] || fail "package name is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "package version is '$(field Version)', not $version"
depends=$(field Depends)
echo "depends: $depends"
for package in lrzsz libncursesw6; do
  # A whole name in the comma-separated list, with or without a version.
  grep -Eq "(^|, )$package( \(|,|$)" <<<"$depends" || fail "does not depend on $package"
done

dpkg -c "$deb" >"$scratch/listing"
awk '{print $NF}' "$scratch/listing" >"$scratch/contents"
for path in ./usr/bin/gatepass ./usr/bin/dsz \
            ./usr/share/man/man1/gatepass.1.gz ./usr/share/man/man1/dsz.1.gz \
            ./usr/share/doc/gatepass/copyright ./usr/share/doc/gatepass/changelog.gz \
            ./usr/share/doc/gatepass/README.md \
            ./usr/share/gatepass/examples/README.md \
            ./usr/share/gatepass/examples/gatepass.cfg \
            ./usr/share/gatepass/examples/gatepas4.scr \
            ./usr/share/gatepass/examples/gpass.def \
            ./usr/share/gatepass/examples/ADS/BOARD.TXT \
            ./usr/share/gatepass/examples/dropfiles/PCBOARD.SYS \
            ./usr/share/gatepass/examples/dropfiles/USERS \
            ./usr/share/gatepass/examples/call-example; do
  grep -qxF "$path" "$scratch/contents" || fail "$path is not in the package"
done
for program in ./usr/bin/gatepass ./usr/bin/dsz ./usr/share/gatepass/examples/call-example; do
  grep -Eq "^-rwxr-xr-x .* $program\$" "$scratch/listing" || fail "$program is not executable"
done

root="$scratch/root"
dpkg -x "$deb" "$root"

# The installed door answers for itself.
if out=$("$root/usr/bin/gatepass" --version 2>&1); then
  [ "$out" = "Gatepass StandAlone v$version" ] || fail "gatepass --version printed '$out'"
else
  fail "gatepass --version exited with $?"
fi

# The man pages as man shows them: no roff warnings, and the names they are for.
for page in gatepass dsz; do
  file="$scratch/$page.1"
  gzip -dc "$root/usr/share/man/man1/$page.1.gz" >"$file" || fail "$page.1.gz is not gzip"
  warnings=$(groff -man -Tutf8 -ww -z "$file" 2>&1) || fail "groff failed on $page.1"
  [ -z "$warnings" ] || fail "$page.1: $warnings"
  grep -q "^$page \\\\- " "$file" || fail "$page.1 has no NAME line for $page"
done

# Debian's own checks of the package: no error.
if command -v lintian >/dev/null; then
  lintian --fail-on error --tag-display-limit 0 "$deb" >"$scratch/lintian.out" 2>&1 ||
    { cat "$scratch/lintian.out"; fail "lintian found errors"; }
  grep '^[EW]: ' "$scratch/lintian.out" || true
  # Built hardened: no hardening tag even among lintian's informational ones.
  lintian --pedantic -I --tag-display-limit 0 "$deb" >"$scratch/lintian-pedantic.out" 2>&1 || true
  if grep ' hardening-' "$scratch/lintian-pedantic.out"; then
    fail "lintian finds the binaries not hardened"
  fi
else
  fail "lintian is not installed (scripts/install-deps installs it)"
fi

# The installed example README names only what the package installs.
readme="$root/usr/share/gatepass/examples/README.md"
if grep -n "scripts/" "$readme"; then
  fail "the installed example README names scripts the package does not install"
fi

# Every wrapper script a board recipe in the README shows is in the package's
# boards/ and is a script sh can read.
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
boards="$root/usr/share/doc/gatepass/boards"
[ -f "$boards/README.md" ] || fail "the board recipes (doc/gatepass/boards/README.md) are not in the package"
wrappers=$(sed -n 's|^# /bbs/doors/gatepass/\([A-Za-z0-9._-]*\):.*|\1|p' "$source_dir/README.md")
[ -n "$wrappers" ] || fail "the README shows no wrapper script"
for name in $wrappers; do
  if [ ! -f "$boards/$name" ]; then
    fail "the wrapper $name is not in the package's boards/"
    continue
  fi
  sed -n 2p "$boards/$name" | grep -q "^# /bbs/doors/gatepass/$name:" ||
    fail "boards/$name is not the README's $name"
  head -n 1 "$boards/$name" | grep -qx '#!/bin/sh' || fail "boards/$name does not start with #!/bin/sh"
  sh -n "$boards/$name" || fail "boards/$name is not a script sh can read"
done

# The configuration check on the installed example board, set up the way its
# README tells a sysop: a copy of the board, the BBS's files in its BBS folder
# (C:\BBS in the configuration, with GATEPASS_DRIVE_C pointing at the copy),
# the installed dsz on PATH and the caller's line named. A local check needs
# no set-up beyond the copy.
board="$scratch/board"
cp -R "$root/usr/share/gatepass/examples" "$board"
(cd "$board" && "$root/usr/bin/gatepass" --check gatepass.cfg LOCAL >"$scratch/check-local.out") ||
  { cat "$scratch/check-local.out"; fail "gatepass --check gatepass.cfg LOCAL on the installed example failed"; }
mkdir "$board/BBS"
cp "$board/dropfiles/PCBOARD.SYS" "$board/dropfiles/PCBOARD.DAT" "$board/dropfiles/USERS" "$board/BBS/"
before=$(cd "$board" && find . -printf '%p %s %T@\n' | sort)
if (cd "$board" && GATEPASS_DRIVE_C="$board" GATEPASS_LINE=stdio PATH="$root/usr/bin:/usr/bin:/bin" \
      "$root/usr/bin/gatepass" --check gatepass.cfg >"$scratch/check.out" < <(:)); then
  grep -q "IRIS IVERSON" "$scratch/check.out" || fail "gatepass --check did not name the example's caller"
else
  cat "$scratch/check.out"
  fail "gatepass --check on the installed example, set up for a call, failed"
fi
after=$(cd "$board" && find . -printf '%p %s %T@\n' | sort)
[ "$before" = "$after" ] || fail "gatepass --check changed files of the example board"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "the package holds gatepass $version, dsz, the man pages and the example board"
