#!/usr/bin/env bash
# The program started on a virtual X server with a crash-report folder nobody can create (a
# regular file stands where its parent should be): the reporter's error goes to the standard
# output and the main window opens all the same. Arguments: the ZelTrovik executable.
set -u
program="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
touch "$work/blocker"
cat > "$work/inner.sh" <<'INNER'
#!/usr/bin/env bash
set -u
"$1" > "$2/stdout.txt" 2>&1 &
pid=$!
for _ in $(seq 1 600); do
  if xwininfo -root -tree | grep -q '"ZelTrovik ver\. '; then
    kill -9 "$pid"; wait "$pid" 2>/dev/null
    exit 0
  fi
  kill -0 "$pid" 2>/dev/null || { echo "the program ended before its window was shown"; exit 1; }
  sleep 0.05
done
kill -9 "$pid"; echo "no main window within 30 s"; exit 1
INNER
HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
XDG_STATE_HOME="$work/blocker/state" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s '-screen 0 1280x800x24' bash "$work/inner.sh" "$program" "$work" || { cat "$work/stdout.txt"; exit 1; }
cat "$work/stdout.txt"
grep -q "^The crash report folder .* cannot be written\.$" "$work/stdout.txt"
