#!/usr/bin/env bash
# Runs every door recipe of the README as written, from a fresh install in
# a scratch directory. Each recipe is the code block after its
# "<!-- recipe: NAME -->" marker in the installed README; the only changes
# are the places a test cannot use: the board's directories, /tmp paths,
# /etc, the install prefix, and port 2323, which becomes a port chosen now.
# A client plays the caller: socat as a raw TCP client, or a tmux pane
# where the recipe needs a terminal.
# Usage: doors_examples.sh BUILD_DIR
set -uo pipefail
build=${1:?usage: doors_examples.sh BUILD_DIR}
for tool in socat tmux systemd-socket-activate; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 1; }
done
work=$(mktemp -d)
tmuxsock="wcex-$$-$RANDOM"
cleanup() {
  tmux -L "$tmuxsock" kill-server 2>/dev/null
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$tmuxsock"
  for p in $(jobs -p); do kill -- -"$p" 2>/dev/null || kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
passed=0 failed=0
ok() { echo "ok   $1"; passed=$((passed + 1)); }
fail() { echo "FAIL $1"; [ $# -gt 1 ] && printf '%s\n' "$2" | tail -n 20; failed=$((failed + 1)); }
check() { # name file text
  if tr -d '\r' < "$2" | grep -a -q -F -- "$3"; then ok "$1"; else fail "$1: no \"$3\" in:" "$(tr -d '\r' < "$2" | cat -v)"; fi
}

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
readme=$prefix/share/doc/wcsysop-tools/README.md
[ -f "$readme" ] || { echo "the README is not installed"; exit 1; }
export PATH=$prefix/bin:$PATH
mkdir -p "$work/etc/systemd/system"
"$prefix/bin/samplebbs" "$work/wc" --seed 1 > /dev/null   # the board of /srv/wildcat and /srv/bbs

# A loopback port nothing listens on.
port() {
  local p
  while :; do
    p=$(shuf -i 20000-60000 -n 1)
    socat -u /dev/null "tcp:127.0.0.1:$p" 2>/dev/null || { echo "$p"; return; }
  done
}
# The code block of recipe NAME as the README has it.
block() {
  awk -v name="$1" '
    $0 == "<!-- recipe: " name " -->" { want = 1; next }
    want && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$readme"
}
# The places of the README's recipes and units, as this test has them.
places() { # port
  sed -e "s|/srv/wildcat/node1|$work/wc|g; s|/srv/wildcat|$work/wc|g" \
      -e "s|/srv/bbs/node1|$work/wc|g; s|/srv/bbs|$work/wc|g" \
      -e "s|/tmp/demo-bbs|$work/demo-bbs|g; s|/tmp/com1|$work/com1|g" \
      -e "s|/usr/share/doc/wcsysop-tools|$prefix/share/doc/wcsysop-tools|g" \
      -e "s|/usr/bin/giftlist|$prefix/bin/giftlist|g; s|/etc/systemd/system|$work/etc/systemd/system|g" \
      -e "s|2323|${1:-2323}|g"
}
# The code block of recipe NAME, with the test's places put in.
recipe() { block "$1" | places "${2:-}"; }
# A raw TCP caller: sends $3 after $2 seconds, keeps the line for $4 more, saves what came.
caller() { # port delay keys hold out
  (sleep "$2"; printf '%b' "$3"; sleep "$4") |
    { timeout 30 socat - "tcp:127.0.0.1:$1,retry=40,interval=0.1" > "$5" 2>&1; echo "$SECONDS" > "$5.end"; }
}
# Runs a recipe in a tmux pane (a terminal for localcall), then shows its exit code.
in_pane() { # name script
  printf '%s\n' "$2" > "$work/$1.sh"
  tmux -L "$tmuxsock" new-session -d -s "$1" -x 80 -y 25 \
    "bash $work/$1.sh; echo EXIT=\$?; sleep 60"
}
pane() { tmux -L "$tmuxsock" capture-pane -p -t "$1" -S -200; }
wait_pane() { # name text seconds
  local i
  for ((i = 0; i < $3 * 10; i++)); do pane "$1" | grep -q -F -- "$2" && return 0; sleep 0.1; done
  return 1
}
nothing_left() { # name dir
  if ls -A "$2" | grep -i -q -e '^arcpeek\.dat$' -e '^\.arcpeek'; then fail "$1 left files: $(ls -A "$2")"; else ok "$1 leaves nothing behind"; fi
}

# --- localcall: GIFTLIST on the sample board from a terminal ---
in_pane localcall "$(recipe localcall)"
if wait_pane localcall "EXIT=" 30; then
  pane localcall > "$work/localcall.out"
  check "localcall giftlist lists the caller's uploads" "$work/localcall.out" "Thanks for using GIFTVIEW!"
  check "localcall giftlist ends with exit code 0" "$work/localcall.out" "EXIT=0"
else
  fail "localcall giftlist did not end" "$(pane localcall)"
fi

# --- socat: one door per connection, the connection as the door's line ---
[ -d "$work/demo-bbs" ] || "$prefix/bin/samplebbs" "$work/demo-bbs" > /dev/null
p=$(port)
setsid bash -c "$(recipe socat "$p")" > "$work/socat.log" 2>&1 &
caller "$p" 0 "" 6 "$work/socat1.out"
check "socat: a telnet caller gets giftlist" "$work/socat1.out" " Files found."
if head -c 3 "$work/socat1.out" | od -An -tx1 | grep -q 'ff fb 01'; then ok "socat: the door offers WILL ECHO first"
else fail "socat: no telnet offer at the start" "$(head -c 40 "$work/socat1.out" | od -c)"; fi
caller "$p" 0 "" 6 "$work/socat2.out"   # fork: the next caller gets a door of its own
check "socat: a second caller gets a door too" "$work/socat2.out" "Thanks for using GIFTVIEW!"

# --- inetd and systemd: the door's own user, created as the README says ---
line=$(recipe inetd)
if grep -q -x -F -- "$(block inetd)" "$prefix/share/doc/wcsysop-tools/examples/inetd.conf"
then ok "inetd: the README's line is the installed example's"; else fail "inetd: README and examples/inetd.conf differ"; fi
read -r -a f <<< "$line"
case "${f[0]}" in 127.0.0.1:*) ok "inetd: the line listens on loopback only" ;; *) fail "inetd: the line listens on ${f[0]}" ;; esac
bash -c "$(recipe systemd)" || fail "systemd: copying the units failed"
unit=$work/etc/systemd/system
svc=$unit/wcsysop-giftlist@.service
if [ -f "$unit/wcsysop-giftlist.socket" ] && [ -f "$svc" ]; then
  ok "systemd: both units are installed as examples"
  grep -q -x 'Accept=yes' "$unit/wcsysop-giftlist.socket" && ok "systemd: the socket unit accepts each connection" \
    || fail "systemd: no Accept=yes"
  grep -q -x 'ListenStream=127.0.0.1:2323' "$unit/wcsysop-giftlist.socket" && ok "systemd: the socket unit listens on loopback only" \
    || fail "systemd: the socket unit does not listen on 127.0.0.1:2323"
else
  fail "systemd: the units were not copied" "$(ls -la "$unit")"
fi
# Run as root in a mount namespace of its own, with a copy of /etc in
# place of /etc: the README's useradd runs as written and inetd reads the
# user from there, and the machine's own users stay as they are.
if [ "$(id -u)" -eq 0 ] && command -v inetd > /dev/null && command -v setpriv > /dev/null && unshare -m true 2>/dev/null; then
  cp -a /etc "$work/etc-root"
  chmod 755 "$work"   # the door's user reaches the board and the install through it
  p=$(port)
  printf '%s\n' "$(block inetd | places "$p")" > "$work/inetd.conf"
  users_svc=$(sed -n 's/^User=//p' "$svc")
  wd=$(sed -n 's/^WorkingDirectory=//p' "$svc" | places)
  envs=() ; for kv in $(sed -n 's/^Environment=//p' "$svc" | places); do envs+=(-E "$kv"); done
  exe=$(sed -n 's/^ExecStart=//p' "$svc" | places)
  ps=$(port)
  cat > "$work/as-user.sh" <<SCRIPT
mount --bind "$work/etc-root" /etc || exit 1
bash -c "\$(cat "$work/door-user.sh")" || { echo "door-user recipe failed"; exit 1; }
id "${f[4]}" > /dev/null || { echo "no user ${f[4]} after the recipe"; exit 1; }
inetd -d "$work/inetd.conf" > "$work/inetd.log" 2>&1 &
cd "$wd" && systemd-socket-activate --inetd -a -l "127.0.0.1:$ps" ${envs[*]} \
  setpriv --reuid="$users_svc" --regid="$users_svc" --init-groups $exe > "$work/systemd.log" 2>&1 &
wait
SCRIPT
  recipe door-user > "$work/door-user.sh"
  setsid unshare -m bash "$work/as-user.sh" > "$work/as-user.log" 2>&1 &
  caller "$p" 0 "" 6 "$work/inetd.out"
  check "inetd: the line as written serves a caller as the user the README creates" "$work/inetd.out" " Files found."
  [ -s "$work/inetd.out" ] || printf '%s\n' "$(cat "$work/as-user.log" "$work/inetd.log" 2>/dev/null | tail -n 20)"
  caller "$ps" 0 "" 6 "$work/systemd.out"
  check "systemd: a telnet caller gets giftlist from the service, as its User=" "$work/systemd.out" " Files found."
else
  echo "skip inetd and systemd as their user: needs root, inetd (openbsd-inetd), setpriv and a mount namespace"
  wd=$(sed -n 's/^WorkingDirectory=//p' "$svc" | places)
  envs=() ; for kv in $(sed -n 's/^Environment=//p' "$svc" | places); do envs+=(-E "$kv"); done
  exe=$(sed -n 's/^ExecStart=//p' "$svc" | places)
  p=$(port)
  (cd "$wd" && exec setsid systemd-socket-activate --inetd -a -l "127.0.0.1:$p" "${envs[@]}" $exe > "$work/systemd.log" 2>&1) &
  caller "$p" 0 "" 6 "$work/systemd.out"
  check "systemd: a telnet caller gets giftlist from the service" "$work/systemd.out" " Files found."
fi
p=$(port)
setsid bash -c "$(recipe systemd-try "$p")" > "$work/systemd-try.log" 2>&1 &
caller "$p" 0 "" 6 "$work/systemd-try.out"
check "systemd-socket-activate runs the service's command" "$work/systemd-try.out" "Thanks for using GIFTVIEW!"

# --- bridge: DOSBox's nullmodem port, through a pty, to the archive viewer ---
[ -d "$work/demo-bbs" ] || "$prefix/bin/samplebbs" "$work/demo-bbs" --seed 1 > /dev/null
p=$(port)
start=$SECONDS
caller "$p" 4 "Q" 20 "$work/bridge.out" &
client=$!
(setsid timeout 40 bash -c "$(recipe bridge "$p")"; echo "exit $?") > "$work/bridge.screen" 2>&1 < /dev/null
wait "$client"
check "bridge: arcpeek shows the listing over the pty" "$work/bridge.out" "[R]ead a file, [Q]uit: "
check "bridge: arcpeek says goodbye at Q" "$work/bridge.out" "...returning to board.."
check "bridge: arcpeek ends with exit code 0" "$work/bridge.screen" "exit 0"
if [ $(($(cat "$work/bridge.out.end") - start)) -lt 20 ]; then ok "bridge: the caller is hung up when the door ends"
else fail "bridge: the caller stayed connected after the door ended"; fi
nothing_left "bridge: arcpeek" "$work/demo-bbs"

# --- bbs: a Linux BBS's pty as the door's standard streams ---
in_pane bbs "$(recipe bbs)"
if wait_pane bbs "EXIT=" 30; then
  pane bbs > "$work/bbs.out"
  check "bbs: giftlist on the BBS's pty" "$work/bbs.out" " Files found."
  check "bbs: giftlist ends with exit code 0" "$work/bbs.out" "EXIT=0"
else
  fail "bbs: giftlist did not end" "$(pane bbs)"
fi
# ... and a BBS that hands over the connection as descriptor 3 (DOSCOM1=socket:3).
p=$(port)
(cd "$work/wc" && exec setsid systemd-socket-activate --inetd -a -l "127.0.0.1:$p" -E DOSDRIVE_C="$work/wc" \
  -E WCPORTID=1 -E DOSCOM1=socket:3 bash -c 'exec 3<&0 </dev/null >/dev/null; exec giftlist') > "$work/fd3.log" 2>&1 &
caller "$p" 0 "" 6 "$work/fd3.out"
check "bbs: giftlist on a connection handed over as socket:3" "$work/fd3.out" "4 Files found."
if head -c 1 "$work/fd3.out" | od -An -tx1 | grep -q ff; then fail "bbs: socket:3 was offered telnet options again"
else ok "bbs: a connection handed over is not negotiated again"; fi

# ... and a BBS that listens for its door: WWIV's SOCK_PORT, the test as the host.
p=$(port)
(sleep 8 | timeout 20 socat - "tcp-listen:$p,bind=127.0.0.1" > "$work/sockport.out" 2>&1) &
host=$!
sleep 0.5
(timeout 20 bash -c "$(recipe wwiv-sock-port | sed "s/%Z/$p/g")"; echo "exit $?") > "$work/sockport.screen" 2>&1 < /dev/null
wait "$host"
check "bbs: giftlist connects to a BBS that listens for it (SOCK_PORT)" "$work/sockport.out" " Files found."
check "bbs: giftlist ends with exit code 0 on a connect-back line" "$work/sockport.screen" "exit 0"
if head -c 1 "$work/sockport.out" | od -An -tx1 | grep -q ff; then fail "bbs: telnet options on a connect-back line"
else ok "bbs: no telnet on a connect-back line"; fi

# --- arcpeek: the README's example on the sample board ---
in_pane arcpeek "$(recipe arcpeek)"
if wait_pane arcpeek "[Q]uit:" 40; then
  tmux -L "$tmuxsock" send-keys -t arcpeek q
  wait_pane arcpeek "EXIT=" 20
  pane arcpeek > "$work/arcpeek.out"
  check "arcpeek example: the listing and the menu" "$work/arcpeek.out" "DIZDEMO"
  check "arcpeek example: goodbye at Q" "$work/arcpeek.out" "returning to board"
  check "arcpeek example: exit code 0" "$work/arcpeek.out" "EXIT=0"
  nothing_left "arcpeek example" "$work/demo-bbs"
else
  fail "arcpeek example: no menu" "$(pane arcpeek)"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
