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
# to end at once, and a program that connects just as it ends fails. When none runs for the
# prefix it is started here, and with it the prefix's system processes (services.exe and the
# others, by wineboot), all with their output to a file: the first program's own would hand
# them its standard error, and they would hold the caller's pipe for as long as the server
# lingers (ctest waits for that pipe: 30 s after every test run by hand). Under a lock, so that
# no program starts them itself meanwhile; the first program in a new prefix makes it here.
mkdir -p "$WINEPREFIX"
ready=$WINEPREFIX/.prefix-ready
log=$WINEPREFIX.server.log
(
    flock 9
    # The lock's descriptor is closed for them: they outlive this program.
    if wineserver -p30 </dev/null >>"$log" 2>&1 9>&-; then
        if [ -f "$ready" ]; then
            wineboot </dev/null >>"$log" 2>&1 9>&-
        fi
    fi
    if [ ! -f "$ready" ]; then
        wineboot --init </dev/null >>"$log" 2>&1 9>&-
        touch "$ready"
    fi
) 9>"$WINEPREFIX.lock"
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
