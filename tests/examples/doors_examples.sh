#!/usr/bin/env bash
# Runs the README's door recipes as written, on the sample board: a telnet
# caller served through socat with the connection as the door's own line,
# and a TCP bridge onto a pseudo-terminal COM port (the way a DOS terminal
# program in DOSBox, with its serial port in nullmodem mode, reaches a door),
# for both doors. A plain TCP client plays the caller.
# Usage: doors_examples.sh BUILD_DIR
set -uo pipefail
build=${1:?usage: doors_examples.sh BUILD_DIR}
command -v socat >/dev/null || { echo "socat is not installed"; exit 1; }
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
passed=0 failed=0
check() { # name file text
  if tr -d '\r' < "$2" | grep -q -F -- "$3"; then echo "ok   $1"; passed=$((passed + 1))
  else echo "FAIL $1: no \"$3\" in:"; tr -d '\r' < "$2" | tail -n 15; failed=$((failed + 1)); fi
}
# A loopback port nothing listens on.
port() {
  local p
  while :; do
    p=$(shuf -i 20000-60000 -n 1)
    socat -u /dev/null "tcp:127.0.0.1:$p" 2>/dev/null || { echo "$p"; return; }
  done
}

"$build/tools/samplebbs" "$work/bbs" --seed 1 >/dev/null
export DOSDRIVE_C=$work/bbs
export PATH=$build/giftlist:$build/arcpeek:$build/arctools:$PATH
cd "$work/bbs"

# 1. A telnet caller, one door per connection, the connection as the door's line.
p=$(port)
WCPORTID=1 DOSCOM1=stdio timeout 30 socat tcp-listen:$p,reuseaddr,bind=127.0.0.1 \
    exec:giftlist,pty,raw,echo=0,setsid,ctty &
sleep 0.3
# Listening is checked by the caller itself here: a probe would use up the one connection.
(sleep 6 | timeout 20 socat - tcp:127.0.0.1:$p,retry=20,interval=0.2) > "$work/out1" 2>&1
check "giftlist for a telnet caller (DOSCOM1=stdio)" "$work/out1" "4 Files found."

# 2. A TCP bridge onto a pty COM port: giftlist.
p=$(port)
timeout 30 socat pty,raw,echo=0,wait-slave,link=$work/com1 tcp-listen:$p,reuseaddr,bind=127.0.0.1 &
for _ in $(seq 50); do [ -e "$work/com1" ] && break; sleep 0.1; done
(sleep 6 | timeout 20 socat - tcp:127.0.0.1:$p,retry=20,interval=0.2) > "$work/out2" 2>&1 &
client=$!
DOSCOM1=$work/com1 WCPORTID=1 timeout 30 giftlist > "$work/screen2" 2>&1 < /dev/null
echo "exit $?" >> "$work/screen2"
wait $client
check "giftlist over a bridged pty COM port" "$work/out2" "Thanks for using GIFTVIEW!"
check "giftlist ends with exit code 0" "$work/screen2" "exit 0"

# 3. The same bridge for the archive viewer: list an archive, quit at the menu.
p=$(port)
timeout 40 socat pty,raw,echo=0,wait-slave,link=$work/com1b tcp-listen:$p,reuseaddr,bind=127.0.0.1 &
for _ in $(seq 50); do [ -e "$work/com1b" ] && break; sleep 0.1; done
(sleep 5; printf 'Q'; sleep 3) | timeout 30 socat - tcp:127.0.0.1:$p,retry=20,interval=0.2 > "$work/out3" 2>&1 &
client=$!
DOSCOM1=$work/com1b timeout 30 arcpeek 'C:\FILES\AREA01\DIZDEMO.ZIP' 10 > "$work/screen3" 2>&1 < /dev/null
echo "exit $?" >> "$work/screen3"
wait $client
check "arcpeek shows the listing over a bridged pty COM port" "$work/out3" "[R]ead a file, [Q]uit: "
check "arcpeek says goodbye at Q" "$work/out3" "...returning to board.."
check "arcpeek ends with exit code 0" "$work/screen3" "exit 0"
left=$(ls -A | grep -i -c -e '^arcpeek\.dat$' -e '^\.arcpeek')
if [ "$left" -eq 0 ]; then echo "ok   arcpeek leaves nothing behind"; passed=$((passed + 1))
else echo "FAIL arcpeek left files behind: $(ls -A)"; failed=$((failed + 1)); fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
