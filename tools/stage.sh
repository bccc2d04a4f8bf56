# Sourced by the test scripts: `stage <title> <command...>` runs one stage and
# prints "[<tag>] <title>: <wall> (cpu <time>)" after it, so that a CI log shows
# where the time goes. The CPU time is what the stage's processes used, summed
# over every core.
stage_times="$(mktemp)"
trap 'rm -f "$stage_times"' EXIT

stage_cpu() {
    # The finished children's user and system seconds, as the shell's `times`
    # left them in the file (it must run in this shell: a subshell has no children).
    tail -n 1 "$stage_times" | awk '{
        s = 0;
        for (i = 1; i <= NF; ++i) {
            split($i, p, "m");
            s += p[1] * 60 + p[2];
        }
        printf "%d", s;
    }'
}

stage_clock() {
    printf '%dm%02ds' $(($1 / 60)) $(($1 % 60))
}

stage() {
    local title="$1"
    shift
    local start=$SECONDS cpu
    times > "$stage_times"
    cpu="$(stage_cpu)"
    "$@"
    times > "$stage_times"
    local wall=$((SECONDS - start)) used=$(($(stage_cpu) - cpu))
    echo "[${stage_tag:-test}] $title: $(stage_clock "$wall") (cpu $(stage_clock "$used"))"
}
