#!/usr/bin/env bash
# check-install.sh BUILD BINDIR LIBEXECDIR DATADIR MANDIR: installs BUILD with
# the prefix /usr into a temporary DESTDIR and checks the layout, the desktop
# entry, the metainfo, the polkit policy, the manual page and the bash
# completion, and that the installed zel-cli finds its engine.
# Exit code 77 (skipped) when a checking tool is missing and not run as root.
set -euo pipefail
build=$1 bindir=$2 libexecdir=$3 datadir=$4 mandir=$5
for tool in desktop-file-validate appstreamcli; do
    if ! command -v "$tool" >/dev/null; then
        echo "missing $tool (scripts/packages/test.txt)"
        ((EUID == 0)) && exit 1 || exit 77
    fi
done
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR=$dest cmake --install "$build" --prefix /usr >/dev/null
root=$dest/usr
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

for program in "$bindir/zel" "$bindir/zel-cli" "$libexecdir/QZR.dll" \
    "$libexecdir/zel-device-helper"; do
    [[ -x $root/$program ]] || fail "$program is not installed"
done
[[ ! -e $root/$bindir/QZR.dll ]] || fail "QZR.dll is in $bindir"
icons=$root/$datadir/icons/hicolor
for file in "$datadir/applications/org.tollan.zel.desktop" \
    "$datadir/metainfo/org.tollan.zel.metainfo.xml" \
    "$datadir/icons/hicolor/scalable/apps/org.tollan.zel.svg" \
    "$datadir/polkit-1/actions/org.tollan.zel.policy" \
    "$mandir/man1/zel-cli.1" "$datadir/bash-completion/completions/zel-cli"; do
    [[ -s $root/$file ]] || fail "$file is not installed"
done
for size in 16 32 48 64 128 256; do
    png=$icons/${size}x$size/apps/org.tollan.zel.png
    [[ $(head -c 8 "$png" 2>/dev/null | od -An -tx1 | tr -d ' ') == 89504e470d0a1a0a ]] ||
        fail "no ${size}x$size PNG icon"
done

desktop-file-validate "$root/$datadir/applications/org.tollan.zel.desktop" ||
    fail "desktop-file-validate"
appstreamcli validate --no-net --explain "$root/$datadir/metainfo/org.tollan.zel.metainfo.xml" ||
    fail "appstreamcli validate"
grep -q ">/usr/$libexecdir/zel-device-helper<" "$root/$datadir/polkit-1/actions/org.tollan.zel.policy" ||
    fail "the polkit policy does not name /usr/$libexecdir/zel-device-helper"
grep -q '@[A-Z_]*@' "$root/$mandir/man1/zel-cli.1" &&
    fail "the manual page holds an unconfigured @VARIABLE@"

# The completion offers the options of the command being typed.
completions=$(bash -c 'source "$1"; COMP_WORDS=(zel-cli scan card.img --mo); COMP_CWORD=3
    _zel_cli; echo "${COMPREPLY[*]}"' - "$root/$datadir/bash-completion/completions/zel-cli")
[[ $completions == --mode ]] || fail "completion of 'zel-cli scan card.img --mo': $completions"

# The installed zel-cli starts the installed engine.
image=$dest/card.img
truncate -s 1M "$image"
"$root/$bindir/zel-cli" scan "$image" >"$dest/scan.out" 2>"$dest/scan.err" ||
    fail "installed zel-cli scan: $(cat "$dest/scan.err")"
grep -q "0 files found" "$dest/scan.out" || fail "installed zel-cli scan: $(cat "$dest/scan.out")"
exit $failed
