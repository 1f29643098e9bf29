#!/usr/bin/env bash
# lintian on the Debian packages: no error, and no warning but those the README names with
# their reasons.
#   lintian_test.sh PACKAGES
set -euo pipefail

# tag: why it stays (the README says the same)
known_warnings=(
  "maintscript-calls-ldconfig" # CPack writes ldconfig calls into the libraries' scripts beside their trigger
  "desktop-command-not-in-package" # the menu entries start museload through env, to set PCPORT_MACHINE
)
report=$(lintian --no-cfg "$1"/*.deb 2>&1) || true
echo "$report"
errors=$(grep '^E: ' <<<"$report" || true)
[[ -z $errors ]] || { echo "lintian_test: lintian reports errors" >&2; exit 1; }
unknown=$(grep '^W: ' <<<"$report" | grep -v -F -f <(printf ': %s \n' "${known_warnings[@]}") || true)
[[ -z $unknown ]] || { echo "lintian_test: warnings the README does not name:" >&2; echo "$unknown" >&2; exit 1; }
echo "lintian_test: no errors, $(grep -c '^W: ' <<<"$report" || true) known warnings"
