# shellcheck shell=dash
# Shared by the bench scripts (sh and bash): source it, then call what is needed.

# A private Xvfb of SCREEN (default 1024x768x24), its display number written
# to DIR/display; exports DISPLAY and sets $server to its pid, for the
# caller's cleanup to kill.
start_xvfb() {
	local dir=$1 screen=${2:-1024x768x24}
	exec 3>"$dir/display"
	Xvfb -displayfd 3 -screen 0 "$screen" -noreset -nolisten tcp 2>/dev/null &
	server=$!
	exec 3>&-
	for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.05; done
	[ -s "$dir/display" ] || { echo "$(basename "$0"): Xvfb did not start" >&2; exit 1; }
	DISPLAY=:$(cat "$dir/display")
	export DISPLAY
}

# min and median of the numbers on standard input, one a line
stats() {
	sort -n | awk '{ v[NR] = $1 } END {
		if (NR == 0) { printf "%8s %8s", "-", "-"; exit }
		m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
		printf "%8.1f %8.1f", v[1], m }'
}

# field=value out of mapwatch's or keylat's lines
field() { sed -n "s/.*\\b$1=\\([0-9.x]*\\).*/\\1/p"; }

# The distinct shared libraries the command has mapped one second after
# its start, its window up by then.
libraries() {
	"$@" >/dev/null 2>&1 &
	local pid=$!
	sleep 1
	awk '$6 ~ /\.so/ { print $6 }' "/proc/$pid/maps" | sort -u | wc -l
	kill "$pid" 2>/dev/null || true
	wait "$pid" 2>/dev/null || true
}

# The window of a program started in the background, once it is visible:
# xdotool search's arguments (say --pid PID).
window_of() { timeout 10 xdotool search --sync --onlyvisible "$@" | head -n 1; }
