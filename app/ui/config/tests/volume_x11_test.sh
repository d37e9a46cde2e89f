#!/bin/bash
# The microphone popup of OrvUiStand on the X server, driven by xdotool: it opens centred above
# its button without taking the focus, stays while the mouse is inside, closes once the mouse
# leaves, saves both volumes, and a drag of the thumb to the bottom mutes the microphone.
set -u
BIN=${ORV_BIN_DIR:?}
SD=$(mktemp -d)
OUT=$SD/out.txt
fail() { echo "FAIL: $*"; cat "$OUT"; kill -TERM "$pid" 2>/dev/null; exit 1; }
export XDG_STATE_HOME=$SD/state
QT_QPA_PLATFORM=xcb "$BIN/OrvUiStand" volume --settings-dir "$SD" > "$OUT" 2>&1 &
pid=$!
for _ in $(seq 100); do grep -q "element Stand microphone " "$OUT" && break; sleep 0.1; done
line=$(grep "element Stand microphone " "$OUT" | tail -1) || fail "no microphone button"
set -- $line; mx=$(( $4 + $6 / 2 )); my=$(( $5 + $7 / 2 )); mtop=$5
stand=$(grep "window Stand" "$OUT" | tail -1 | awk '{print $3}')
xdotool windowfocus "$stand" 2>/dev/null
focus0=$(xdotool getwindowfocus)
xdotool mousemove $mx $my click 1
for _ in $(seq 50); do grep -q "window MicrophoneSet" "$OUT" && break; sleep 0.1; done
pop=$(grep "window MicrophoneSet" "$OUT" | tail -1) || fail "no popup"
set -- $pop; xid=$3; px=$4; py=$5; pw=$6; ph=$7
info=$(xwininfo -id "$xid")
ax=$(echo "$info" | awk '/Absolute upper-left X/ {print $4}')
ay=$(echo "$info" | awk '/Absolute upper-left Y/ {print $4}')
[ $(( ax + pw / 2 )) -eq $mx ] || [ $(( ax + pw / 2 + 1 )) -eq $mx ] || fail "not centred: $ax+$pw/2 vs $mx"
[ $(( ay + ph )) -eq "$mtop" ] || fail "bottom $(( ay + ph )) is not the button's top $mtop"
[ "$(xdotool getwindowfocus)" = "$focus0" ] || fail "the popup took the focus"
xdotool mousemove $mx $(( my - 5 )); sleep 0.2
xdotool mousemove $(( px + pw / 2 )) $(( py + 20 )); sleep 0.6
xwininfo -id "$xid" | grep -q IsViewable || fail "closed with the mouse inside"
set -- $(grep "element MicrophoneSet volumeslider" "$OUT" | tail -1)
sx=$(( $4 + $6 / 2 )); sy=$(( $5 + $7 / 2 )); sb=$(( $5 + $7 + 3 ))
xdotool mousemove $sx $sy mousedown 1 mousemove $sx $sb mouseup 1; sleep 0.3
xdotool mousemove 700 60
for _ in $(seq 20); do xwininfo -id "$xid" | grep -q IsUnMapped && break; sleep 0.1; done
xwininfo -id "$xid" | grep -q IsUnMapped || fail "still open with the mouse outside"
grep -q "^MicVolume=0.000000" "$SD/OrvLive.cfg" || fail "MicVolume not 0: $(cat "$SD/OrvLive.cfg")"
grep -q "^BGVolume=" "$SD/OrvLive.cfg" || fail "BGVolume not saved"
kill -TERM $pid; wait $pid
grep -rqs ",407," "$SD/state" || fail "no report 407 in the report spool"
rm -rf "$SD"
echo PASS
