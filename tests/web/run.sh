#!/usr/bin/env bash
# The web page's tests: builds the page (preset web) and the Linux program
# (preset release, for the comparisons and the fixture tool), makes the
# dumps, and drives the page in headless Chromium (page_test.js); first the
# page's output folder alone, under Node (output_fs_test.js). The dumps
# (about 3 GB) live in a temporary folder removed at the end; the
# screenshots stay in build/web/screenshots.
#
# usage: tests/web/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
work=$(mktemp -d "${TMPDIR:-/tmp}/patcher-web-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
# quietly COMMAND...: COMMAND's output shown only when it fails.
quietly() {
  "$@" >"$work/log" 2>&1 || { cat "$work/log"; echo "web tests: failed: $*" >&2; return 1; }
}
quietly cmake --preset web
quietly cmake --build --preset web -j 4
quietly cmake --build --preset release -j 4 --target patcher make_fixture
# The output folder's own logic, under Node (a second).
quietly node tests/web/output_fs_test.js
tests/web/make_dumps.sh "$work/dumps" build/release/tools/make_fixture
node tests/web/page_test.js build/web/site "$work/dumps" build/release/patcher/patcher build/web/screenshots
