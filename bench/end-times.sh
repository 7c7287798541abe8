#!/bin/sh
# end-times.sh OMBREL [ROUNDS]: how long the program takes to end, from the
# key that ends it, when a lock it needs is kept by a stopped process or
# its files lie on a frozen file system (the latter only as root, with a
# loop device). Runs under a private Xvfb in a sandbox root; prints one
# line a case with the median and the worst of ROUNDS runs, in seconds.
set -eu
OMBREL=$(realpath "$1")
ROUNDS=${2:-5}
WORK=$(mktemp -d)
. "$(dirname "$0")/common.sh"
server=""
trap 'fsfreeze -u "$WORK/root" 2>/dev/null || true; umount "$WORK/root" 2>/dev/null || true;
	[ -z "$server" ] || kill "$server" 2>/dev/null || true; rm -rf "$WORK"' EXIT
start_xvfb "$WORK"
export PLATFORM_ROOT="$WORK/root" HOME="$WORK/home"
mkdir -p "$WORK/root"

populate() {
	rm -rf "$PLATFORM_ROOT"/* 2>/dev/null || true
	mkdir -p "$PLATFORM_ROOT/boot/beos/bin" "$PLATFORM_ROOT/boot/home/config/settings/ombrel" \
		"$PLATFORM_ROOT/boot/home/config/data/ombrel-platform"
	ln -s /bin/true "$PLATFORM_ROOT/boot/beos/bin/true"
	touch "$PLATFORM_ROOT/boot/home/config/data/ombrel-platform/attribute-index.lock"
}

# One run: starts the program, waits for its window, types TEXT, presses
# KEY and prints the seconds from that key to the program's end.
run() {
	"$OMBREL" 2>/dev/null &
	pid=$!
	window=$(window_of --pid $pid)
	xdotool windowfocus --sync "$window"
	[ -z "$1" ] || xdotool type --delay 0 "$1"
	start=$(date +%s.%N)
	xdotool key "$2"
	wait $pid || true
	echo "$(date +%s.%N) - $start" | bc
}

# Median and worst of the runs of a case: LABEL TEXT KEY.
measure() {
	for i in $(seq "$ROUNDS"); do
		setup
		run "$2" "$3"
		teardown
	done | sort -n | awk -v label="$1" '{ t[NR] = $1 } END {
		printf "%-44s median %.2f s  worst %.2f s\n", label, t[int((NR + 1) / 2)], t[NR] }'
}

# A lock held by a process that stopped while it held it.
hold() {
	sh -c 'exec 9<"$0" && flock 9 && kill -STOP $$' "$1" &
	holder=$!
	while ! grep -q '^State:.*stopped' /proc/$holder/status; do sleep 0.01; done
}
release() { kill -KILL $holder 2>/dev/null || true; wait $holder 2>/dev/null || true; }

setup() { populate; }
teardown() { :; }
measure "nothing in the way, Escape" "" Escape
measure "nothing in the way, a command" true Return

setup() { populate; hold "$PLATFORM_ROOT/boot/home/config/settings/ombrel"; }
teardown() { release; }
measure "history lock held, a command" true Return

setup() { populate; hold "$PLATFORM_ROOT/boot/home/config/data/ombrel-platform/attribute-index.lock"; }
measure "attribute index lock held, Escape" "" Escape

if [ "$(id -u)" -eq 0 ] && command -v mkfs.ext4 >/dev/null && truncate -s 32M "$WORK/image" \
	&& mkfs.ext4 -q -F "$WORK/image" && mount -o loop "$WORK/image" "$WORK/root" 2>/dev/null; then
	setup() { populate; fsfreeze -f "$PLATFORM_ROOT"; }
	teardown() { fsfreeze -u "$PLATFORM_ROOT"; }
	measure "frozen file system, Escape" "" Escape
	measure "frozen file system, a command" true Return
else
	echo "frozen file system: not measured (needs root and a loop device)"
fi
