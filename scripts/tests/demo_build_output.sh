#!/usr/bin/env bash
# scripts/demo over stand-in setup and build scripts: a failed build shows
# what the build said and stops the demo; a build that works says nothing.
set -u
src=$(cd "$(dirname "$0")/.." && pwd)
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
mkdir "$t/scripts"
cp "$src/demo" "$t/scripts/demo"
printf '#!/usr/bin/env bash\nexit 0\n' >"$t/scripts/setup"
chmod +x "$t/scripts/setup"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

cat >"$t/scripts/build" <<'BUILD'
#!/usr/bin/env bash
echo "[1/2] Building CXX object broken.cpp.o"
echo "broken.cpp:3:1: error: expected ';' before '}' token"
echo "cmake: configure warning on stderr" >&2
exit 1
BUILD
chmod +x "$t/scripts/build"
bash "$t/scripts/demo" >"$t/out" 2>&1
rc=$?
[ "$rc" -ne 0 ] || fail "a failed build left the demo's exit 0"
grep -q "broken.cpp:3:1: error: expected ';'" "$t/out" || fail "the compiler's error is not shown"
grep -q "configure warning on stderr" "$t/out" || fail "the build's own messages are not shown"
grep -q "== the demo machine" "$t/out" && fail "the demo went on after a failed build"

cat >"$t/scripts/build" <<'BUILD'
#!/usr/bin/env bash
echo "[2/2] Linking CXX executable bin/w95"
exit 0
BUILD
# No w95 in this stand-in build: the demo stops at its first use of it.
bash "$t/scripts/demo" >"$t/out" 2>&1
grep -q "Linking CXX executable" "$t/out" && fail "a build that works is not quiet"
grep -q "== the demo machine" "$t/out" || fail "the demo did not go on after a build that works"

[ "$failed" -eq 0 ] || { echo "--- the demo's output:"; cat "$t/out"; }
exit "$failed"
