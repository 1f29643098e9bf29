#!/usr/bin/env bash
# Run by ctest after the tests: prints each skipped test with the lines of its output that say
# why, from the run's JUnit results; with CI=true, fails naming each skipped test that CI's
# machine is meant to run.
#   skipped_tests.sh RESULTS.xml [TEST...]   the tests CI's machine must run
# A run that wrote no results (ctest -N, or a run without the test presets) shows nothing.
set -euo pipefail
results=$1
shift
[[ -e $results ]] || exit 0

# One line per reason: the test's name, a tab and the reason. A test says why it skips on a
# line that ends in "skipped", or through GoogleTest's "FILE:LINE: Skipped" and the message
# after it; a test that says neither is shown with ctest's reason and its last lines.
reasons=$(awk '
  function unescape(s) {
    gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\047", s)
    gsub(/&amp;/, "\\&", s)
    return s
  }
  function attribute(line, key) {
    if (!match(line, key "=\"[^\"]*\"")) return ""
    return unescape(substr(line, RSTART + length(key) + 2, RLENGTH - length(key) - 3))
  }
  function say(line) {
    if (line == "" || (name SUBSEP line) in said) return
    said[name, line] = 1
    told++
    print name "\t" line
  }
  function finish(   i) {
    if (told) return
    say("ctest: " why)
    for (i = (lines > 5 ? lines - 5 : 0); i < lines; i++) say(tail[i % 5])
  }
  /<testcase / {
    name = attribute($0, "name"); skipped = $0 ~ /status="notrun"/
    why = ""; out = 0; gtest = 0; told = 0; lines = 0
    next
  }
  !skipped { next }
  !out && /<skipped message=/ { why = attribute($0, "message"); next }
  !out && /<system-out>/ { out = 1; sub(/.*<system-out>/, "") }
  !out && /<\/testcase>/ { finish(); skipped = 0; next }
  out {
    ended = sub(/<\/system-out>.*/, "")
    if (ended && $0 == "") { finish(); skipped = 0; next }
    line = unescape($0)
    if (line ~ /\[  SKIPPED \]/) gtest = 0
    else if (gtest) say(line)
    else if (line ~ /: Skipped$/) gtest = 1
    else if (line ~ /skipped$/) say(line)
    tail[lines++ % 5] = line
    if (ended) { finish(); skipped = 0 }
  }
' "$results")

[[ -n $reasons ]] || exit 0
echo "Skipped tests, and why:"
shown=""
while IFS=$'\t' read -r name reason; do
  [[ $name == "$shown" ]] || echo "  $name:"
  shown=$name
  echo "    $reason"
done <<<"$reasons"

[[ ${CI:-} == true ]] || exit 0
missed=()
for test in "$@"; do
  grep -q -F -x -e "$test" <(cut -f 1 <<<"$reasons") && missed+=("$test")
done
((${#missed[@]})) || exit 0
for test in "${missed[@]}"; do
  echo "CI: $test was skipped, and CI's machine (root, the Debian archive reachable, mounts" \
    "allowed) is meant to run it" >&2
done
exit 1
