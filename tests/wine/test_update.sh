#!/usr/bin/env bash
# The update check of the About dialog through the real plug-in, against a
# real HTTP server under the product's own update host name and port 80. The
# script runs itself again in a private network and mount namespace: there
# the loopback interface is up, a hosts file that names the update host
# 127.0.0.1 is mounted over /etc/hosts, and the server listens on port 80.
# Nothing outside the namespace changes. Links that the shell would open are
# written to a file instead of a browser.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

endpoint() { sed -n "s/.*$1\\[\\] = u\"\\(.*\\)\";/\\1/p" "$WT_ROOT/ui/endpoints.h"; }
UPDATE_HOST=$(endpoint kUpdateServer)
HOME_PAGE=$(endpoint kHomePage)
[ -n "$UPDATE_HOST" ] && [ -n "$HOME_PAGE" ] || wt_die "cannot read the endpoints from ui/endpoints.h"

if [ "${KESTROVA_UPDATE_NAMESPACE:-0}" != 1 ]; then
    if ! unshare --net --mount --propagation private true 2>/dev/null; then
        [ "${CI:-}" != true ] || wt_die "no private network namespace (unshare --net --mount needs root)"
        wt_skip "update check" "no private network namespace here (unshare --net --mount needs root)"
        exit 0
    fi
    trap - EXIT
    exec unshare --net --mount --propagation private env KESTROVA_UPDATE_NAMESPACE=1 bash "$0" "$@"
fi

SERVER_PID=""
stop_server() {
    if [ -n "$SERVER_PID" ]; then
        kill "$SERVER_PID" 2>/dev/null || true
        wait "$SERVER_PID" 2>/dev/null || true
        SERVER_PID=""
    fi
}
update_cleanup() {
    local rc=$?
    stop_server
    (exit "$rc")
    wt_cleanup
}
trap update_cleanup EXIT

wt_begin
ip link set lo up
printf '127.0.0.1\tlocalhost\n127.0.0.1\t%s\n' "$UPDATE_HOST" >"$WT_WORK/hosts"
mount --bind "$WT_WORK/hosts" /etc/hosts
wt_display_start

OPENED=$WT_WORK/opened.txt
wt_record_opened_links "$OPENED"

WWW=$WT_WORK/www
REQUESTS=$WT_WORK/requests.log
mkdir -p "$WWW/Kestrova4TC"

start_server() {
    stop_server
    python3 "$WT_ROOT/tests/wine/update_server.py" "$WWW" 80 "$REQUESTS" &
    SERVER_PID=$!
    local i
    for i in $(seq 50); do
        if (exec 3<>/dev/tcp/127.0.0.1/80) 2>/dev/null; then return 0; fi
        sleep 0.1
    done
    wt_die "the update server did not start"
}

# publish TEXT — the update file the server answers with (printf format).
publish() { printf "$1" >"$WWW/Kestrova4TC/update.txt"; }

# check ACTION — opens the About dialog, clicks "Check for updates", and
# closes the dialog: "close" with its Close button after the answer has come,
# "esc" with Esc at once, "close-early" with Close at once. "enter" clicks
# nothing: it logs where the keyboard focus is and presses Enter on the
# freshly opened dialog. The host goes on
# for a while after the dialog has gone, so that a late message is seen.
check() {
    local steps
    case "$1" in
        close) steps=$'click 11\nsleep 4000\npress 100' ;;
        esc) steps=$'click 11\nsleep 500\npress cancel' ;;
        close-early) steps=$'click 11\nsleep 500\npress 100' ;;
        enter) steps=$'focus\nkey return' ;;
    esac
    rm -f "$OPENED"
    : >"$REQUESTS"
    wt_host <<EOF
initw
params
answer ${2:-ok}
dialog About 30
$steps
wait-closed
dialog-end
exec \\ properties
sleep ${3:-1000}
EOF
}

# What the dialog watcher did and the result of "properties"; and apart from
# them (a quick answer may come while the watcher still logs its click) the
# messages: kind (8: OK only, 10: OK and Cancel), title and text.
essential() { grep -E '^(click|press|exec|dialog-closed)' || true; }
messages() { awk -F'\t' '$1 == "request" { print $3 "\t" $4 "\t" $5 }'; }
CLOSED=$(printf 'click\t11\npress\t100\ndialog-closed\tyes\nexec\t0\t\\')

OFFER="There's an update available. Download the latest version of Kestrova4TC 2.9."
FAILED="Failed to retrieve update infromation."

echo "update check"
start_server

publish 'UPDATE;Kestrova4TC;2.9;x'
out=$(check close ok)
wt_check "newer version offered" "10	$WT_TITLE	$OFFER" "$(messages <<<"$out")"
wt_check "the dialog closed with its Close button" "$CLOSED" "$(essential <<<"$out")"
wt_check "OK opens the plug-in's own home page" "$HOME_PAGE" "$(cat "$OPENED" 2>/dev/null)"
wt_check "the request as the server saw it" "$(printf '%s\n' \
    'request	GET /Kestrova4TC/update.txt HTTP/1.1' 'header	User-Agent	MyApp' \
    'header	Content-Type	text/html' 'header	MySpecialHeder	whatever')" "$(cat "$REQUESTS")"

publish ' UPDATE ; Kestrova4TC ; 2.9 ; http://elsewhere.example/setup.exe \r\n'
out=$(check close cancel)
wt_check "white space around the fields: offered" "10	$WT_TITLE	$OFFER" "$(messages <<<"$out")"
wt_check "offer declined: nothing opened, whatever the file names" "" "$(cat "$OPENED" 2>/dev/null)"

# Text, message kind, message.
cases=(
    'UPDATE;Kestrova4TC;2.10;x|10|There'"'"'s an update available. Download the latest version of Kestrova4TC 2.10.'
    'UPDATE;Kestrova4TC;2.8;x\r\n|8|No updates available.'
    'update;Kestrova4TC;2.9;x|8|'"$FAILED"
    'UPDATE;Kestrova4TC;2.9;|8|'"$FAILED"
    '|8|'"$FAILED"
)
for row in "${cases[@]}"; do
    IFS='|' read -r text kind message <<<"$row"
    publish "$text"
    out=$(check close ok)
    wt_check "update file \"$text\"" "$kind	$WT_TITLE	$message" "$(messages <<<"$out")"
done

rm -f "$WWW/Kestrova4TC/update.txt"
out=$(check close ok)
wt_check "an HTTP error page fails" "8	$WT_TITLE	$FAILED" "$(messages <<<"$out")"

# A slow server: the dialog closes while the download runs.
publish 'UPDATE;Kestrova4TC;2.9;x'
echo 4 >"$WWW/.delay"
out=$(check esc ok 7000)
wt_check "Esc during the download: nothing shown afterwards" "" "$(messages <<<"$out")"
wt_check "Esc during the download: the dialog closed at once" \
    "$(printf 'click\t11\npress\tcancel\ndialog-closed\tyes\nexec\t0\t\\')" "$(essential <<<"$out")"
wt_check "Esc during the download: the request had been sent" "request	GET /Kestrova4TC/update.txt HTTP/1.1" \
    "$(grep '^request' "$REQUESTS")"
out=$(check close-early ok 7000)
wt_check "Close during the download: the answer comes after the dialog has gone" \
    "$(printf '%s\nrequest\t7\t10\t%s\t%s\t0' "$CLOSED" "$WT_TITLE" "$OFFER")" \
    "$(grep -E '^(click|press|exec|dialog-closed|request)' <<<"$out")"
rm -f "$WWW/.delay"

# Enter on a freshly opened dialog closes it: the focus is on Close, not on
# the update link, and no request reaches the server.
publish 'UPDATE;Kestrova4TC;2.9;x'
out=$(check enter ok 3000)
wt_check "Enter on the fresh dialog: focus on Close, the dialog closes" \
    "$(printf 'focus\t100\tButton\tClose\nkey\treturn\ndialog-closed\tyes\nexec\t0\t\\')" \
    "$(grep -E '^(focus|key|exec|dialog-closed)' <<<"$out")"
wt_check "Enter on the fresh dialog: no update check, no message" "" \
    "$(cat "$REQUESTS"; messages <<<"$out")"

stop_server
out=$(check close ok)
wt_check "server down: the failure message" "8	$WT_TITLE	$FAILED" "$(messages <<<"$out")"

wt_end
