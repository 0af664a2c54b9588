# Shared helpers of the benchmark scripts (sourced).

# Runs "$@" with its output discarded and prints its wall time in seconds
# (a failing run is timed too: the caller judges its results).
seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}

# The median of three numbers.
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
