#!/usr/bin/env bash
# The README's two commands, scripts/demo and scripts/test, run for real (real cmake and ctest)
# on a scratch copy whose project is a stand-in: one test when tests are built, an lmctl that
# only records it was run. In either order both must work, and the test command must run the
# test, or fail when there is none.
set -euo pipefail
source_root=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

mkdir -p "$scratch/scripts"
cp "$source_root"/scripts/{build,test,demo} "$scratch/scripts/"
printf '#!/usr/bin/env bash\n' > "$scratch/scripts/install-deps"
chmod +x "$scratch/scripts/"*
printf '#!/usr/bin/env bash\necho "demo ran in $2" > "$(dirname "$0")/demo-ran"\n' > "$scratch/fake-lmctl"
chmod +x "$scratch/fake-lmctl"
cat > "$scratch/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.22)
project(stand-in LANGUAGES NONE)
option(LM_BUILD_TESTS "Build the tests" ON)
add_custom_target(lm-plugin-host ALL)
add_custom_target(lmctl ALL COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/fake-lmctl ${CMAKE_BINARY_DIR}/lmctl)
if(LM_BUILD_TESTS)
  enable_testing()
  if(EXISTS ${CMAKE_SOURCE_DIR}/has-a-test)
    add_test(NAME the_one_test COMMAND ${CMAKE_COMMAND} -E true)
  endif()
endif()
CMAKE
touch "$scratch/has-a-test"

failures=0
check() {  # check DESCRIPTION COMMAND...: the command must succeed
  if ! "${@:2}"; then echo "FAILED: $1" >&2; failures=$((failures + 1)); fi
}
demo() {
  rm -f "$scratch/build/demo-ran"
  bash "$scratch/scripts/demo" >"$scratch/out" 2>&1 && [ -f "$scratch/build/demo-ran" ] || { cat "$scratch/out"; false; }
}
tests_run() {
  bash "$scratch/scripts/test" >"$scratch/out" 2>&1 && grep -q "tests passed, 0 tests failed out of 1" "$scratch/out" ||
    { cat "$scratch/out"; false; }
}
no_tests_fail() { ! bash "$scratch/scripts/test" >"$scratch/out" 2>&1; }

check "demo on a fresh clone" demo
check "test after demo runs the test" tests_run
check "demo after test" demo
check "test after test and demo runs the test" tests_run
rm -rf "$scratch/build"
check "test on a fresh clone runs the test" tests_run
check "demo after test on a fresh clone" demo
rm "$scratch/has-a-test"
check "test fails when no test ran" no_tests_fail

[ $failures -eq 0 ] && echo "README commands: all checks passed"
exit $((failures > 0))
