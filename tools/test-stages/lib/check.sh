# Sourced by the stages that report checks one a line (not a stage itself). check WHAT COMMAND...: runs the
# command quietly, prints "ok" or "FAIL" with WHAT, and counts each failure in $failures.
failures=${failures:-0}
check() {
    local what=$1
    shift
    if "$@" >/dev/null 2>&1; then
        echo "  ok    $what"
    else
        echo "  FAIL  $what"
        failures=$((failures + 1))
    fi
}
