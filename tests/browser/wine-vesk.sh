#!/usr/bin/env bash
# vesk.exe of the Windows build under Wine, as the browser test runs vesk: its Windows text
# lines (CR LF, and CR CR LF for CSV's own CR LF) come out as vesk's on Linux, and a SIGTERM
# reaches vesk.exe (the Wine runner starts it as a child of its own, which a signal to the
# runner does not stop).
#   VESK_WINE_RUN  the build's Wine runner (cmake/toolchains/wine-run.sh)
#   VESK_EXE       vesk.exe
#   VESK_HOST_DIR  the directory of the host library's DLL
set -uo pipefail
exec > >(perl -pe 'BEGIN { $| = 1 } s/\r\n/\n/g')
"$VESK_WINE_RUN" --path "$VESK_HOST_DIR" "$VESK_EXE" "$@" &
runner=$!
stop() {
    for child in $(ps -o pid= --ppid "$runner" 2>/dev/null); do
        kill -TERM "$child" 2>/dev/null
    done
}
trap stop TERM INT
wait "$runner"
status=$?
# A signal ends the first wait early: the runner is waited for again, until it has ended.
while kill -0 "$runner" 2>/dev/null; do
    wait "$runner"
    status=$?
done
exit "$status"
