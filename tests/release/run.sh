#!/usr/bin/env bash
# The release as players get it, from the committed HEAD:
#  1. two fresh clones at paths of different length each run scripts/release.sh,
#     both at once (two independent builds: neither sees the other's objects);
#     their dist/ folders must be byte-identical (reproducible archives);
#  2. check_archives.sh unpacks that release and checks what the binaries need,
#     then runs each program from its unpacked folder as a player would.
# Uncommitted changes are not part of the test. Work space: $RELEASE_TEST_DIR
# (default a new folder under /tmp), removed at the end unless KEEP=1.
# MAKE_FIXTURE names a built fixture tool (tools/make_fixture) for the
# players' runs; without it, the tool is built beside the first release.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
work=${RELEASE_TEST_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/patcher-release.XXXXXX")}
[[ ${KEEP:-0} == 1 ]] || trap 'rm -rf "$work"' EXIT
commit=$(git -C "$repo" rev-parse HEAD)
make_fixture=${MAKE_FIXTURE:+$(realpath "$MAKE_FIXTURE")}

clones=(a "b-with-a-longer-path")
pids=()
for clone in "${clones[@]}"; do
  echo "=== release from a fresh clone of $commit in $work/$clone"
  git clone -q --shared --no-checkout "$repo" "$work/$clone"
  git -C "$work/$clone" checkout -q --detach "$commit"
  (cd "$work/$clone" && scripts/release.sh) >"$work/$clone.log" 2>&1 &
  pids+=($!)
done
release_failed=0
for i in "${!clones[@]}"; do
  if ! wait "${pids[$i]}"; then
    tail -n 30 "$work/${clones[$i]}.log"
    echo "FAIL: release.sh in $work/${clones[$i]}"
    release_failed=1
  fi
done
((release_failed == 0)) || exit 1

echo "=== the two releases are byte-identical"
diff -r "$work/a/dist" "$work/b-with-a-longer-path/dist"
ls -l "$work/a/dist"

if [[ -z $make_fixture ]]; then
  cmake --build "$work/a/build/dist-linux" --target make_fixture >/dev/null
  make_fixture=$work/a/build/dist-linux/tools/make_fixture
fi
"$here/check_archives.sh" "$work/a/dist" "$make_fixture"
echo "release tests passed"
