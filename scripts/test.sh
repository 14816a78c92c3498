#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the C++ unit and integration tests
# (ctest) and the interface tests. Starts its own virtual display and session bus. Ends with
# one line "N passed, N failed". ORVANE_SANITIZE=1 builds and tests with ASan and UBSan.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" || exit 1
if [ "${ORVANE_SANITIZE:-0}" = 1 ]; then
  export ORVANE_BUILD_DIR=${ORVANE_BUILD_DIR:-$root/build-asan}
fi
build_dir=${ORVANE_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" || { echo "0 passed, 1 failed"; exit 1; }

# Every step's whole output is kept in build/test-output/logs; what is printed here is progress,
# the output of what failed, and the summary line.
log_dir="$build_dir/test-output/logs"
rm -rf "$log_dir" && mkdir -p "$log_dir" || exit 1
scratch_dir=$(mktemp -d)
cleanup() {
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$scratch_dir"
}
trap cleanup EXIT

# Runs a command inside a private session bus. What the bus and the services it starts print
# (a refused fd limit, service activations, the accessibility registry), on either stream, goes
# to session-bus.log, not among the command's output: none of it is a failure, though some of
# it reads like one.
with_session_bus() {
  dbus-run-session -- sh -c 'exec "$@" >&3 2>&3 3>&-' _ "$@" 3>&1 >>"$log_dir/session-bus.log" 2>&1
}

# A virtual display of our own, so window, clipboard and web view tests run headless.
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    break
  done
fi

# The virtual display has no GPU: WebKit would paint through Mesa's software GL, whose shader
# compiler has crashed a page process's painting thread on a loaded machine. The window tests
# paint on the CPU, as ui/e2e/run.sh does.
export WEBKIT_SKIA_ENABLE_CPU_RENDERING=1

passed=0
failed=0

# One check of the tree counted as one test: `gate NAME HINT LINES COMMAND...` runs COMMAND with
# no standard input, says "NAME: clean", or shows the first LINES of its output and
# "NAME: FAILED" with HINT.
gate() {
  local name=$1 hint=$2 lines=$3 log
  shift 3
  log="$log_dir/${name// /-}.log"
  if "$@" </dev/null >"$log" 2>&1; then
    passed=$((passed + 1))
    echo "$name: clean"
  else
    head -"$lines" "$log"
    failed=$((failed + 1))
    echo "$name: FAILED${hint:+ $hint}"
  fi
}

# Gates on the tree itself, each counted as one test: includes follow the layer order, the
# C++ sources are formatted as .clang-format says, and the interface's command contract is fresh.
if /usr/bin/python3 "$root/scripts/check_layers.py" "$root"; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
fi
mapfile -t cxx_files < <(cd "$root" && git ls-files -co --exclude-standard src tests tools bench fuzz \
  | grep -E '\.(cpp|hpp|h)$')
gate "format check" "(run clang-format -i on the files above)" 40 \
  bash -c 'cd "$1" && shift && clang-format --dry-run --Werror "$@"' _ "$root" "${cxx_files[@]}"

# The interface's command contract is the one the program's table prints now.
if "$root/scripts/contract.sh" "$build_dir/orvane-driver"; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
fi

# C++ tests inside a private session bus. The whole log is kept; printed are each test's result
# (not its "Start" line), the output of the tests that failed, and ctest's summary.
(cd "$build_dir" && with_session_bus ctest --output-on-failure -j "$(nproc)" --timeout 600) \
  2>&1 | tee "$log_dir/ctest.log" | grep --line-buffered -Ev '^ +Start +[0-9]+: '
summary=$(grep -E "tests passed, [0-9]+ tests failed out of [0-9]+" "$log_dir/ctest.log" | tail -1)
if [ -n "$summary" ]; then
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$summary")
  bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$summary")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
elif grep -q "No tests were found" "$log_dir/ctest.log"; then
  :
else
  tail -20 "$log_dir/session-bus.log"
  failed=$((failed + 1))
fi

# Interface tests, after three gates counted as one test each: the type check, ESLint (with
# React's hooks rules; a warning fails too) and Prettier's check of the layout.
if [ -f "$root/ui/package.json" ]; then
  gate "interface type check" "" 40 bash -c 'cd "$1" && npx tsc --noEmit' _ "$root/ui"
  gate "interface lint" "" 60 bash -c 'cd "$1" && npx eslint --max-warnings 0 .' _ "$root/ui"
  gate "interface layout" "(cd ui && npx prettier --write .)" 60 \
    bash -c 'cd "$1" && npx prettier --check .' _ "$root/ui"
  (cd "$root/ui" && npx vitest run --reporter=json --outputFile="$log_dir/vitest.json" </dev/null) \
    >"$log_dir/vitest.log" 2>&1
  vitest_rc=$?
  if [ -f "$log_dir/vitest.json" ]; then
    read -r ui_passed ui_failed < <(node -e '
      const r = require(process.argv[1]);
      console.log(r.numPassedTests, r.numFailedTests + (r.numRuntimeErrorTestSuites || 0));' \
      "$log_dir/vitest.json")
    passed=$((passed + ui_passed))
    failed=$((failed + ui_failed))
    echo "interface tests: $ui_passed passed, $ui_failed failed"
    # The JSON report holds what failed; name each test with the start of its message.
    [ "$ui_failed" -gt 0 ] && node -e '
      for (const file of require(process.argv[1]).testResults) {
        if (file.status === "failed" && file.assertionResults.length === 0)
          console.log("> " + file.name + ": " + String(file.message).slice(0, 400));
        for (const t of file.assertionResults.filter((a) => a.status === "failed"))
          console.log("> " + t.fullName + "\n  " + t.failureMessages.join("\n").slice(0, 400));
      }' "$log_dir/vitest.json"
  fi
  if [ $vitest_rc -ne 0 ] && [ ! -f "$log_dir/vitest.json" ]; then
    cat "$log_dir/vitest.log"
    failed=$((failed + 1))
  fi
  [ $vitest_rc -ne 0 ] && cat "$log_dir/vitest.log"
fi

# Fuzzing: every libFuzzer target runs for a bounded time on a clang ASan/UBSan build. A target
# that finds a crash fails; each target counts as one test.
fuzz_seconds=${ORVANE_FUZZ_SECONDS:-30}
fuzz_targets=(backup_reader_fuzz policy_request_fuzz json_reader_fuzz aws_answer_fuzz
  shared_config_fuzz)
if [ "$fuzz_seconds" -gt 0 ] && command -v clang++ >/dev/null; then
  fuzz_dir=${ORVANE_FUZZ_BUILD_DIR:-$root/build-fuzz}
  if CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
       -DORVANE_BUILD_FUZZ=ON -DORVANE_SANITIZE=ON -DORVANE_BUILD_TESTS=OFF \
       -DORVANE_BUILD_BENCH=OFF >"$log_dir/fuzz-build.log" 2>&1 &&
     cmake --build "$fuzz_dir" -j "$(nproc)" --target "${fuzz_targets[@]}" \
       >>"$log_dir/fuzz-build.log" 2>&1; then
    for target in "${fuzz_targets[@]}"; do
      corpus="$root/fuzz/corpus/${target%_fuzz}"
      scratch=$(mktemp -d -p "$scratch_dir")
      seeds=()
      [ -d "$corpus" ] && seeds=("$corpus")
      if "$fuzz_dir/fuzz/$target" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 \
           -print_final_stats=0 "$scratch" "${seeds[@]}" >"$log_dir/$target.log" 2>&1 </dev/null; then
        passed=$((passed + 1))
        echo "fuzz $target: ${fuzz_seconds}s, no failure"
      else
        tail -40 "$log_dir/$target.log"
        failed=$((failed + 1))
        echo "fuzz $target: FAILED"
      fi
    done
  else
    tail -40 "$log_dir/fuzz-build.log"
    failed=$((failed + 1))
    echo "fuzz build: FAILED"
  fi
fi

# End-to-end: the real window, driven through WebKitWebDriver. Each step counts as one test.
if [ -x "$build_dir/orvane" ] && [ -f "$root/ui/e2e/run.sh" ] && command -v WebKitWebDriver >/dev/null; then
  timeout 900 "$root/ui/e2e/run.sh" "$build_dir/orvane" "$build_dir/test-output/ui-e2e" \
    >"$log_dir/e2e.log" 2>&1 </dev/null
  e2e_rc=$?
  steps=$(grep -c '^step ' "$log_dir/e2e.log")
  if [ $e2e_rc -eq 0 ] && grep -q '^all steps passed' "$log_dir/e2e.log"; then
    passed=$((passed + steps))
    echo "end-to-end: $steps steps passed"
  else
    tail -40 "$log_dir/e2e.log"
    passed=$((passed + (steps > 0 ? steps - 1 : 0)))
    failed=$((failed + 1))
    echo "end-to-end: failed (exit $e2e_rc)"
  fi
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
