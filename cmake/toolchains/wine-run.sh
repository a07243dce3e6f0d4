#!/bin/sh
# Runs a Windows program of the cross build under Wine: in a prefix of that build's own (made
# once, under a lock, by the first program that needs it), without Wine's diagnostics, and in
# a fixed locale, so that the ANSI code page is a known one: en_US (1252) unless
# VESK_WINE_LOCALE names another (el_GR: 1253).
#
#   wine-run.sh [--path DIR]... PROGRAM [ARGUMENTS]
# --path adds DIR to the directories Windows searches for DLLs (Wine's WINEPATH): the tests
# choose their host library so.
set -eu
search=${WINEPATH:-}
while [ "$1" = --path ]; do
    search="${search:+$search;}Z:$2"
    shift 2
done
program=$1
shift
if [ -z "${WINEPREFIX:-}" ]; then
    # The build directory is the nearest one above the program that holds CMakeCache.txt.
    dir=$(cd "$(dirname "$program")" && pwd)
    while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do
        dir=$(dirname "$dir")
    done
    [ -f "$dir/CMakeCache.txt" ] || { echo "wine-run.sh: $program is outside a build tree" >&2; exit 2; }
    WINEPREFIX=$dir/wine
fi
locale=${VESK_WINE_LOCALE:-en_US.UTF-8}
export WINEPATH="$search" WINEPREFIX WINEDEBUG=${VESK_WINEDEBUG:--all} WINEARCH=win32 LC_ALL=$locale LANG=$locale
# No Mono or Gecko installers, and no window of any kind.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
# One Wine server for the whole run, kept for 30 s after its last program: Debian's starts it
# to end at once, and a program that connects just as it ends fails.
mkdir -p "$WINEPREFIX"
wineserver -p30 2>/dev/null || true
ready=$WINEPREFIX/.prefix-ready
if [ ! -f "$ready" ]; then
    (
        flock 9
        if [ ! -f "$ready" ]; then
            wineboot --init >/dev/null 2>&1
            touch "$ready"
        fi
    ) 9>"$WINEPREFIX.lock"
fi
# Wine 8 itself now and then dies, of SIGSEGV or SIGKILL, when a process exits while one of its
# threads is starting or ending: about one run in a hundred of a program that stops its threads
# just before it exits, after the program has done all its work. A fault of the program itself
# is no such death: Wine reports it as a Windows exception, with the program's backtrace. Such
# a run is repeated, at most twice.
for attempt in 1 2 3; do
    status=0
    wine "$program" "$@" || status=$?
    case $status in
        137 | 139)
            echo "wine-run.sh: Wine died (status $status) running $program; again" >&2
            echo "$status $program" >>"$WINEPREFIX.deaths"
            ;;
        *) exit "$status" ;;
    esac
done
exit "$status"
