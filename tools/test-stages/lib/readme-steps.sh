# Sourced by the stages that run the README's own commands (not a stage itself). The README marks each block
# of commands it tells users to run with a comment line `<!-- linux-step: NAME -->` just above it, and the
# table of installed files with `<!-- linux-files -->`, so the stages run and check exactly what it says.

# readme_block README NAME: prints the commands of the block marked NAME (its indented lines, unindented).
readme_block() {
    awk -v marker="<!-- linux-step: $2 -->" '
        $0 == marker { inside = 1; next }
        inside && /^    / { sub(/^    /, ""); print; started = 1; next }
        inside && started { exit }
        inside && !/^$/ { exit }' "$1"
}

# readme_files README COLUMN: prints the paths of the marked table's column COLUMN (1: cmake --install,
# 2: the package), one a line; a folder ends in /.
readme_files() {
    awk -v column="$2" '
        $0 == "<!-- linux-files -->" { inside = 1; next }
        inside && !/^\|/ { exit }
        inside {
            n = split($0, cells, "|")
            cell = cells[column + 2]
            if (match(cell, /`\/[^`]*`/)) print substr(cell, RSTART + 1, RLENGTH - 2)
        }' "$1"
}

# source_copy ROOT TREE: copies the source tree (what git tracks or would track, no build folders) into TREE,
# as a user's fresh checkout.
source_copy() {
    mkdir -p "$2"
    if git -C "$1" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        (cd "$1" && git ls-files -z --cached --others --exclude-standard | xargs -0 tar -cf - --no-recursion) |
            tar -xf - -C "$2"
    else
        tar -cf - -C "$1" --exclude='./build*' --exclude=./demo . | tar -xf - -C "$2"
    fi
}
