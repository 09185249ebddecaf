#!/usr/bin/env bash
# The release as players get it, from the committed HEAD:
#  1. two fresh clones at paths of different length each run scripts/release.sh;
#     their dist/ folders must be byte-identical (reproducible archives);
#  2. check_archives.sh unpacks that release and checks what the binaries need,
#     then runs each program from its unpacked folder as a player would.
# Uncommitted changes are not part of the test. Work space: $RELEASE_TEST_DIR
# (default a new folder under /tmp), removed at the end unless KEEP=1.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
work=${RELEASE_TEST_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/patcher-release.XXXXXX")}
[[ ${KEEP:-0} == 1 ]] || trap 'rm -rf "$work"' EXIT
commit=$(git -C "$repo" rev-parse HEAD)

for clone in a "b-with-a-longer-path"; do
  echo "=== release from a fresh clone of $commit in $work/$clone"
  git clone -q --shared --no-checkout "$repo" "$work/$clone"
  git -C "$work/$clone" checkout -q --detach "$commit"
  (cd "$work/$clone" && scripts/release.sh) >"$work/$clone.log" 2>&1 ||
    { tail -n 30 "$work/$clone.log"; echo "FAIL: release.sh in $work/$clone"; exit 1; }
done

echo "=== the two releases are byte-identical"
diff -r "$work/a/dist" "$work/b-with-a-longer-path/dist"
ls -l "$work/a/dist"

# The fixture tool, built beside the release of the first clone.
cmake --build "$work/a/build/dist-linux" --target make_fixture >/dev/null
"$here/check_archives.sh" "$work/a/dist" "$work/a/build/dist-linux/tools/make_fixture"
echo "release tests passed"
