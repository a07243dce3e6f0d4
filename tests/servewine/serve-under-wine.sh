#!/bin/sh
# vesk.exe serve under Wine on a free loopback port, fetched from the Linux side: the page with
# its security headers, the API's JSON as vesk.exe --json prints it for the same path, an
# inventory stream that ends with the whole document, the picture refused (no Graphviz in this
# build), and the refusals of a wrong Host and of POST.
#
#   serve-under-wine.sh WINE-RUN VESK.EXE HOST-LIBRARY-DIR CURL NETWORKS-DIR
set -eu
run=$1 vesk=$2 hostdir=$3 curl=$4 networks=$5
work=$(mktemp -d)
server=
cleanup() {
    # The Wine program the runner started, then the runner: both ours, by their ids.
    if [ -n "$server" ]; then
        for child in $(ps -o pid= --ppid "$server" 2>/dev/null); do
            kill "$child" 2>/dev/null || true
        done
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "serve-under-wine: $*" >&2
    echo "--- server output:" >&2
    cat "$work/out" "$work/err" >&2 || true
    exit 1
}

export DTL_TORVE_CONFIG="$networks/cli.config.json"
# vesk.exe writes its lines as Windows text (CR LF); the server sends the same JSON with LF.
# Each run bounded; all of them before the server starts, so that no two programs run at once.
vesk_json() {
    timeout 120 "$run" --path "$hostdir" "$vesk" --json "$@" >"$work/raw" ||
        fail "vesk.exe --json $* failed or took over 120 s"
    tr -d '\r' <"$work/raw"
}
cases="browse|SIM-1 identity|SIM-1\\10.20.0.1 components|SIM-1\\10.20.0.1 cippath|SIM-1\\10.20.0.1"
n=0
for case in $cases; do
    n=$((n + 1))
    vesk_json "${case%%|*}" "${case#*|}" >"$work/expected$n"
done
vesk_json inventory >"$work/inventory"

"$run" --path "$hostdir" "$vesk" serve --listen 127.0.0.1:0 >"$work/out" 2>"$work/err" &
server=$!
# Wine takes its time to start: the URL is waited for, at most 120 s.
url=
tries=0
while [ -z "$url" ]; do
    url=$(grep -o 'http://127\.0\.0\.1:[0-9]*/' "$work/out" || true)
    [ -n "$url" ] && break
    kill -0 "$server" 2>/dev/null || fail "vesk.exe serve ended before it listened"
    tries=$((tries + 1))
    [ "$tries" -le 1200 ] || fail "no URL printed within 120 s"
    sleep 0.1
done
fetch() { "$curl" -sS --max-time 60 "$@"; }

# The page, with the headers of every response.
fetch -D "$work/headers" -o "$work/page" "$url"
grep -q '^HTTP/1.1 200' "$work/headers" || fail "the page: $(head -1 "$work/headers")"
grep -qi "^Content-Security-Policy: default-src 'none'; script-src 'self'" "$work/headers" ||
    fail "no Content-Security-Policy on the page"
grep -qi '^X-Content-Type-Options: nosniff' "$work/headers" || fail "no nosniff on the page"
grep -q '<script src="/app.js"' "$work/page" || fail "not the page: $(head -c 200 "$work/page")"

# The API answers what vesk.exe --json prints.
n=0
for case in $cases; do
    n=$((n + 1))
    endpoint=${case%%|*}
    path=${case#*|}
    fetch -G --data-urlencode "path=$path" -o "$work/got" "${url}api/$endpoint"
    cmp -s "$work/got" "$work/expected$n" ||
        fail "/api/$endpoint?path=$path differs from vesk.exe --json $endpoint: $(head -c 300 "$work/got")"
done

fetch -o "$work/about" "${url}api/about"
grep -q '"topology": false' "$work/about" || fail "/api/about: $(cat "$work/about")"
status=$(fetch -o /dev/null -w '%{http_code}' "${url}api/topology.svg")
[ "$status" = 501 ] || fail "/api/topology.svg: $status, not 501"

# The stream ends with the whole inventory: the JSON of vesk.exe --json inventory.
fetch -o "$work/events" "${url}api/inventory"
head -1 "$work/events" | grep -q '^event: start' || fail "the stream does not start with start"
grep -q '^event: row' "$work/events" || fail "the stream has no rows"
end=$(grep -A1 '^event: end' "$work/events" | sed -n 's/^data: //p')
[ -n "$end" ] || fail "the stream does not end with end: $(tail -c 300 "$work/events")"
printf '%s' "$end" >"$work/end"
python3 -c 'import json, sys; sys.exit(json.load(open(sys.argv[1])) != json.load(open(sys.argv[2])))' \
    "$work/end" "$work/inventory" || fail "the stream's end differs from vesk.exe --json inventory"

# Refusals.
status=$(fetch -o /dev/null -w '%{http_code}' -H 'Host: rebound.example' "${url}api/about")
[ "$status" = 421 ] || fail "a wrong Host: $status, not 421"
status=$(fetch -o /dev/null -w '%{http_code}' -X POST "${url}api/about")
[ "$status" = 405 ] || fail "POST: $status, not 405"
status=$(fetch -o /dev/null -w '%{http_code}' "${url}api/nothing")
[ "$status" = 404 ] || fail "an unknown endpoint: $status, not 404"
echo "serve-under-wine: passed"
