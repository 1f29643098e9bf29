#!/usr/bin/env bash
# lintian on the Debian packages: no error, and no warning but those the README names with
# their reasons; and each package depends on the package of every library of this tree its
# files link, which dpkg-shlibdeps leaves out.
#   lintian_test.sh PACKAGES
set -euo pipefail

# tag: why it stays (the README says the same)
known_warnings=(
  "maintscript-calls-ldconfig" # CPack writes ldconfig calls into the libraries' scripts beside their trigger
  "desktop-command-not-in-package" # the menu entries start museload through env, to set PCPORT_MACHINE
)
# lintian exits 1 when it finds tags, which are judged below; any other failure is its own.
status=0
report=$(lintian --no-cfg "$1"/*.deb 2>&1) || status=$?
echo "$report"
((status == 0 || status == 1)) || { echo "lintian_test: lintian did not run to the end (exit status $status)" >&2; exit 1; }
errors=$(grep '^E: ' <<<"$report" || true)
[[ -z $errors ]] || { echo "lintian_test: lintian reports errors" >&2; exit 1; }
unknown=$(grep '^W: ' <<<"$report" | grep -v -F -f <(printf ': %s \n' "${known_warnings[@]}") || true)
[[ -z $unknown ]] || { echo "lintian_test: warnings the README does not name:" >&2; echo "$unknown" >&2; exit 1; }
echo "lintian_test: no errors, $(grep -c '^W: ' <<<"$report" || true) known warnings"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# SONAME -> package, from the shlibs files the library packages carry ("libpinweave 1 libpinweave1 ...").
declare -A package_of
for deb in "$1"/*.deb; do
  dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./shlibs 2>/dev/null >"$work/shlibs" || continue
  while read -r name version package _; do package_of[$name.so.$version]=$package; done <"$work/shlibs"
done
((${#package_of[@]} == 3)) || { echo "lintian_test: shlibs name ${!package_of[*]}, not the three libraries" >&2; exit 1; }
for deb in "$1"/*.deb; do
  package=$(dpkg-deb -f "$deb" Package)
  depends=$(dpkg-deb -f "$deb" Depends)
  rm -rf "$work/tree" && dpkg-deb -x "$deb" "$work/tree"
  while read -r file; do
    for needed in $(readelf -d "$file" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
      wanted=${package_of[$needed]:-}
      [[ -z $wanted || $wanted == "$package" || ", $depends," == *", $wanted ("* ]] ||
        { echo "lintian_test: $package links $needed (${file#"$work/tree"}) but does not depend on $wanted" >&2; exit 1; }
    done
  done < <(find "$work/tree" -type f)
done
# MUSELOAD loads PINWEAVE by name, which no link shows.
[[ ", $(dpkg-deb -f "$1"/museload_*.deb Depends)," == *", libpinweave1 ("* ]] ||
  { echo "lintian_test: museload does not depend on libpinweave1" >&2; exit 1; }
echo "lintian_test: each package depends on the packages of the libraries it links"
