#!/usr/bin/env bash
# Scan-loop throughput of QZR.dll against `cat` and PhotoRec on the same
# 1 GiB image of random data held in the page cache, and the engine's peak
# resident memory. Each tool runs three times; the median counts.
#
# usage: bench/engine-scan.sh [BUILD_DIR]   (default: build, as ./run.sh makes it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
engine=$build/bin/QZR.dll
[[ -x "$engine" ]] || { echo "no engine at $engine: run ./run.sh or cmake --build first" >&2; exit 1; }
command -v photorec >/dev/null || { echo "photorec missing: scripts/install-deps.sh test" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time missing: scripts/install-deps.sh test" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/engine-scan.XXXXXX")
trap 'rm -rf "$work"' EXIT
image=$work/image.bin
size_mib=1024
head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$image"
cat "$image" >/dev/null # into the page cache

source "$root/bench/common.sh"

run_engine() { (cd "$work" && "$engine" bench "$image" -s 100); }
run_cat() { cat "$image" >/dev/null; }
run_photorec() {
    rm -rf "$work/rec" "$work/rec".*
    (cd "$work" && photorec /d "$work/rec" /cmd "$image" partition_none,fileopt,everything,enable,wholespace,search)
}

declare -A median_s
for tool in engine cat photorec; do
    times=()
    for _ in 1 2 3; do times+=("$(seconds "run_$tool")"); done
    median_s[$tool]=$(median "${times[@]}")
done

rss_kib=$( (cd "$work" && /usr/bin/time -v "$engine" bench "$image" -s 100) 2>&1 >/dev/null |
    awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}')

mibs() { echo "scale=1; $size_mib / ${median_s[$1]}" | bc -l; }
printf '%-10s %10s %12s\n' tool seconds MiB/s
for tool in engine cat photorec; do
    printf '%-10s %10.3f %12s\n' "$tool" "${median_s[$tool]}" "$(mibs "$tool")"
done
echo "engine / cat:      $(echo "scale=3; ${median_s[cat]} / ${median_s[engine]}" | bc -l)"
echo "engine / photorec: $(echo "scale=3; ${median_s[photorec]} / ${median_s[engine]}" | bc -l)"
echo "engine peak RSS:   $((rss_kib / 1024)) MiB"
