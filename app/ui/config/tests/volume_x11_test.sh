#!/bin/bash
# The microphone popup of OrvUiStand on the X server, driven by xdotool: it opens centred above
# its button without taking the focus, stays while the mouse is inside, closes once the mouse
# leaves, saves both volumes, and a drag of the thumb to the bottom mutes the microphone. The
# clicks' reports (407 microphone, 406 volume) reach the collector of the platform emulator.
set -u
BIN=${ORV_BIN_DIR:?}
SERVER=${ORV_PLATFORMSERVER:?}
SD=$(mktemp -d)
OUT=$SD/out.txt
pid=
fail() { echo "FAIL: $*"; cat "$OUT"; [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null; exit 1; }
export XDG_STATE_HOME=$SD/state
python3 "$SERVER" --ports-file "$SD/ports.json" --services-ini "$SD/Services.ini" --lifetime 120 &
for _ in $(seq 100); do [ -s "$SD/ports.json" ] && [ -s "$SD/Services.ini" ] && break; sleep 0.1; done
main=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["main"])' "$SD/ports.json") || fail "no emulator"
# The report lines the emulator's collector took.
collected() {
  python3 -c 'import json,sys,urllib.request
print("\n".join(json.load(urllib.request.urlopen("http://127.0.0.1:%s/_ctl/state" % sys.argv[1]))["reports"]))' "$main"
}
QT_QPA_PLATFORM=xcb "$BIN/OrvUiStand" volume --settings-dir "$SD" --services "$SD/Services.ini" > "$OUT" 2>&1 &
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
# The background volume's button: its popup opens and closes the same way.
set -- $(grep "element Stand volume " "$OUT" | tail -1)
xdotool mousemove $(( $4 + $6 / 2 )) $(( $5 + $7 / 2 )) click 1
for _ in $(seq 50); do grep -q "window VolumeSet" "$OUT" && break; sleep 0.1; done
grep -q "window VolumeSet" "$OUT" || fail "no volume popup"
xdotool mousemove 700 60
for _ in $(seq 100); do r=$(collected); echo "$r" | grep -q ",406," && echo "$r" | grep -q ",407," && break; sleep 0.1; done
r=$(collected)
echo "$r" | grep -q ",live,OrvLive,407,2097," || fail "no report 407 at the collector: $r"
echo "$r" | grep -q ",live,OrvLive,406,2097," || fail "no report 406 at the collector: $r"
kill -TERM $pid; wait $pid
rm -rf "$SD"
echo PASS
