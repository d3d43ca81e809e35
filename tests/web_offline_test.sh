#!/usr/bin/env bash
# With the npm registry out of reach, the web client's build step says in one
# line why the client is missing and lets `make run` and `make test` go on,
# and the client's test suites report themselves skipped. Runs on a copy of
# the scripts and lockfiles, so the real installs are never touched.
set -uo pipefail
src="${PELLUCINE_SOURCE_DIR:?}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/scripts/node" "$tmp/web"
cp "$src/scripts/build-web" "$src/scripts/web-node" "$src/scripts/web-test" "$tmp/scripts/"
cp "$src/scripts/node/package.json" "$src/scripts/node/package-lock.json" "$src/scripts/node/.npmrc" "$tmp/scripts/node/"
cp "$src/web/package.json" "$src/web/package-lock.json" "$src/web/.npmrc" "$tmp/web/"
# A closed local port, reached directly even where a proxy is set.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY
export npm_config_registry=http://127.0.0.1:9/ npm_config_noproxy=127.0.0.1 npm_config_cache="$tmp/cache"
export npm_config_fetch_retries=0

failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

out="$("$tmp/scripts/build-web" --optional 2>&1)"
rc=$?
[ $rc -eq 0 ] || fail "build-web --optional exited $rc"
line="$(grep '^warning: the web client is not built: ' <<<"$out")"
[ "$(grep -c . <<<"$line")" -eq 1 ] || fail "no single line saying why the client is missing: $out"
if command -v npm >/dev/null; then
  # The pinned Node.js is the first thing fetched: the line names that and
  # the registry's refusal, not a missing Node.js.
  grep -q 'installing the pinned Node.js: .*ECONNREFUSED 127.0.0.1:9' <<<"$line" || fail "the cause is not named: $line"
fi
grep -q 'make web' <<<"$line" || fail "the line does not say how to get the client: $line"
[ -s "$tmp/web/client-build.log" ] || fail "no log of the failed steps"

"$tmp/scripts/build-web" >/dev/null 2>&1 && fail "build-web without --optional succeeded"

for suite in unit browser; do
  "$tmp/scripts/web-test" "$suite" >/dev/null 2>&1
  rc=$?
  [ $rc -eq 77 ] || fail "web-test $suite exited $rc, not 77 (skipped)"
done

[ $failed -eq 0 ] && echo "ok: $line"
exit $failed
