# Shared helpers of the benchmark scripts (sourced).

# Runs "$@" with its output discarded and prints its wall time in seconds.
# A failing run (non-zero exit) prints no time: it says so with the end of
# its error output and returns the run's exit code, which ends a script under
# `set -e` wherever the time is assigned.
seconds() {
    local start end status=0 log
    log=$(mktemp)
    start=$(date +%s.%N)
    "$@" >/dev/null 2>"$log" || status=$?
    end=$(date +%s.%N)
    if ((status != 0)); then
        echo "FAILED (exit $status), no time taken: $*" >&2
        tail -n 20 "$log" >&2
        rm -f "$log"
        return "$status"
    fi
    rm -f "$log"
    echo "$end - $start" | bc -l
}

# The median of three numbers.
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }

# Runs "$@" three times and prints the median wall time; fails with the
# first failing run.
median_seconds() {
    local a b c
    a=$(seconds "$@") && b=$(seconds "$@") && c=$(seconds "$@") || return
    median "$a" "$b" "$c"
}

# Ends the benchmark with a message unless the test "$1" holds: a figure of a
# run that did not do its work measures nothing.
check() { # EXPRESSION MESSAGE
    if ! (($1)); then
        echo "FAILED check: $2 ($1)" >&2
        exit 1
    fi
}

# The number of records in the engine's found-file list (Logs/qzr.dat):
# 32 header bytes, then per file pointer, size, name length, name, 34 bytes.
dat_records() { # FILE
    python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
at, count = 32, 0
while at + 18 <= len(data):
    at += 18 + struct.unpack_from("<H", data, at + 16)[0] + 34
    count += 1
print(count)
PY
}

# The number of regular files below the folders "$@" (missing ones count 0).
files_in() { find "$@" -type f 2>/dev/null | wc -l; }
