#!/usr/bin/env bash
# A clone with nothing beside it: scripts/install-deps and the real configuration of a copy of
# the source tree succeed without the ARA SDK, say once how to switch ARA hosting on, and leave
# its parts out. The system packages are taken as installed (a stand-in dpkg-query) and the
# other dependencies are the ones this tree already has.
set -euo pipefail
source_root=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
clone="$scratch/clone"  # nothing beside it: $scratch/shared does not exist
mkdir -p "$clone" "$scratch/bin"
tar -C "$source_root" --exclude='./build*' --exclude=./.deps --exclude=./.git -cf - . | tar -C "$clone" -xf -
mkdir -p "$clone/.deps/vst3sdk/public.sdk/source/vst/hosting" "$clone/.deps/miniaudio/usr/include"
touch "$clone/.deps/vst3sdk/public.sdk/source/vst/hosting/module_linux.cpp" "$clone/.deps/miniaudio/usr/include/miniaudio.h"
printf '#!/bin/sh\nprintf "install ok installed"\n' > "$scratch/bin/dpkg-query"
chmod +x "$scratch/bin/dpkg-query"

failures=0
fail() { echo "FAILED: $1" >&2; failures=$((failures + 1)); }
has() { grep -q -- "$2" "$scratch/$1" || { fail "$1 lacks: $2"; cat "$scratch/$1" >&2; }; }

PATH="$scratch/bin:$PATH" env -u LM_ARA_SDK_DIR bash "$clone/scripts/install-deps" 2>"$scratch/install-deps" ||
  fail "install-deps without the ARA SDK"
has install-deps "ARA hosting is left out; to switch it on"
[ "$(wc -l <"$scratch/install-deps")" -eq 1 ] || fail "install-deps says more than one line"

cmake -S "$clone" -B "$clone/build" -DLM_DEPS_DIR="$source_root/.deps" >"$scratch/configure.out" 2>"$scratch/configure" ||
  { fail "configuring without the ARA SDK"; cat "$scratch/configure" >&2; }
has configure "ARA hosting is off: no ARA SDK in $clone/../shared/ara-sdk; to switch it on"
cmake --build "$clone/build" --target help >"$scratch/targets"
has targets "lm-plugin-host"
for target in ara_host ara_plugin_side LmTestAra ara_render; do
  ! grep -q "\.\.\. $target\$" "$scratch/targets" || fail "$target is built without the ARA SDK"
done
(cd "$clone/build" && ctest -N) >"$scratch/tests"
has tests "ara_session_test: ARA hosting is not available in this build"

[ $failures -eq 0 ] && echo "no ARA SDK: all checks passed"
exit $((failures > 0))
