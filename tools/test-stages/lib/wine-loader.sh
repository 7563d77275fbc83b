# Sourced by the Windows stages (not a stage itself). /usr/bin/wine starts wine's 32-bit loader whenever
# wine32 is installed, and that loader hands 64-bit programs on to wine64. A machine whose kernel runs no
# 32-bit programs (some virtual machines) cannot start it ("Exec format error"), so there `wine` on the PATH is
# wine64 itself, which runs every 64-bit program, and KEYHOLD_WINE_32BIT is 0: no 32-bit program can run.
KEYHOLD_WINE_32BIT=1
wine_loader_dir=""
if ! /usr/lib/wine/wine --version >/dev/null 2>&1 && [ -x /usr/lib/wine/wine64 ]; then
    KEYHOLD_WINE_32BIT=0
    wine_loader_dir=$(mktemp -d)
    printf '#!/bin/sh\nexport WINELOADER=/usr/lib/wine/wine64\nexec /usr/lib/wine/wine64 "$@"\n' \
        >"$wine_loader_dir/wine"
    chmod +x "$wine_loader_dir/wine"
    export PATH="$wine_loader_dir:$PATH"
    echo "   (this machine runs no 32-bit programs: 64-bit Windows programs run under wine64 directly)"
fi
