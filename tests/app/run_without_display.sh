#!/usr/bin/env bash
# scripts/run without a display: it says so and exits non-zero, before installing or building.
set -u
out="$(env -u DISPLAY -u WAYLAND_DISPLAY "$1/scripts/run" 2>&1)"
rc=$?
echo "$out"
[ "$rc" -ne 0 ] && grep -q "no display" <<<"$out"
