#!/usr/bin/env bash
# Builds the Debian package and checks it as a user's system would take it:
# its contents and computed dependencies, lintian, the desktop entry and
# AppStream metainfo as installed, the copyright file against the view's
# bundle, the manual against --help, and the installed binary painting its
# main window in a desktop session from wherever the package was unpacked.
#
#   tests/package/check.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}

failures=0
check() { # NAME COMMAND...: runs one check, reporting it
  local name=$1
  shift
  if "$@"; then
    echo "ok - $name"
  else
    echo "not ok - $name"
    failures=$((failures + 1))
  fi
}

deb=$(scripts/package.sh "$build")
# shellcheck source=/dev/null
source "$build/identity.env"
scratch=$(mktemp -d /tmp/parlevo-package.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
echo "# $deb, $(du -k "$deb" | cut -f1) KiB"

lists_expected_paths() {
  local listing path missing=0
  listing=$(dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }')
  for path in \
    "-rwxr-xr-x root/root ./usr/bin/$package_name" \
    "-rw-r--r-- root/root ./usr/share/applications/$app_id.desktop" \
    "-rw-r--r-- root/root ./usr/share/metainfo/$app_id.metainfo.xml" \
    "-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/$app_id.svg" \
    "-rw-r--r-- root/root ./usr/share/doc/$package_name/copyright" \
    "-rw-r--r-- root/root ./usr/share/doc/$package_name/changelog.gz" \
    "-rw-r--r-- root/root ./usr/share/man/man1/$package_name.1.gz"; do
    grep -qxF -- "$path" <<<"$listing" || { echo "# missing: $path"; missing=1; }
  done
  for size in 16x16 22x22 24x24 32x32 48x48 64x64 128x128 256x256 512x512; do
    path=./usr/share/icons/hicolor/$size/apps/$app_id.png
    grep -qxF -- "-rw-r--r-- root/root $path" <<<"$listing" || { echo "# missing: $path"; missing=1; }
  done
  return $missing
}
check "the package holds the binary, desktop entry, metainfo, icons, manual and documentation" lists_expected_paths

control_is_complete() {
  local field value bad=0
  # Homepage is there only when one is configured.
  for field in Package Version Architecture Maintainer Installed-Size Depends Section Priority Description; do
    value=$(dpkg-deb -f "$deb" "$field")
    [[ -n $value ]] || { echo "# no $field"; bad=1; }
  done
  [[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || { echo "# Version is not the build's $version"; bad=1; }
  value=$(dpkg-deb -f "$deb" Depends)
  for package in libwebkit2gtk-4.1-0 libgtk-3-0 libsecret-1-0 libkeybinder-3.0-0 libcurl4 libc6; do
    grep -qE "(^|, )$package( |,|$)" <<<"$value" || { echo "# Depends lacks $package: $value"; bad=1; }
  done
  return $bad
}
check "the control file names the build's version and the computed shared-library dependencies" control_is_complete

apt_resolves_it() {
  # A simulation only: every Depends and Recommends names a package apt knows.
  local plan
  plan=$(apt-get install --simulate --quiet "$(realpath "$deb")" 2>&1) || { sed 's/^/# /' <<<"$plan"; return 1; }
  grep -q "^Inst $package_name " <<<"$plan" || { sed 's/^/# /' <<<"$plan"; return 1; }
}
check "apt can install it with its dependencies" apt_resolves_it

lintian_clean() {
  # Errors and warnings fail it; info tags are advice, shown for the log. Root
  # is how CI runs, so lintian's remark about it is left out.
  lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb" 2>&1 | grep -v '^running with root privileges'
  return "${PIPESTATUS[0]}"
}
check "lintian finds no error or warning" lintian_clean

# Lintian has checked the md5sums, the icons' sizes and the desktop entry's
# command; what follows looks at the files as a system would have them.
installed=$scratch/root
dpkg -x "$deb" "$installed"
check "the desktop entry is valid" desktop-file-validate "$installed/usr/share/applications/$app_id.desktop"
check "the AppStream metainfo is valid" appstreamcli validate --no-net --strict "$installed/usr/share/metainfo/$app_id.metainfo.xml"

check "the copyright file describes every bundled package, and an unknown or disallowed licence fails the build" \
  env COPYRIGHT="$installed/usr/share/doc/$package_name/copyright" node --test --test-reporter=dot tests/package/copyright.test.mjs

manual_lists_every_option() {
  # What --help prints is the command line's own word; the manual follows it.
  local manual option missing=0
  manual=$(zcat "$installed/usr/share/man/man1/$package_name.1.gz" | sed 's/\\-/-/g')
  for option in $("$installed/usr/bin/$package_name" --help | grep -oE -- '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | sort -u); do
    grep -qF -- "$option" <<<"$manual" || { echo "# the manual lacks $option"; missing=1; }
  done
  return $missing
}
check "the manual lists every option --help prints" manual_lists_every_option

no_stand_in_details() {
  # Unconfigured details are left out, never shown as a stand-in.
  local found
  found=$({
    dpkg-deb -f "$deb"
    cat "$installed/usr/share/metainfo/$app_id.metainfo.xml" "$installed/usr/share/doc/$package_name/copyright"
    zcat "$installed/usr/share/man/man1/$package_name.1.gz"
  } | grep -inE 'example\.(com|org|net)|example bank') || return 0
  sed 's/^/# /' <<<"$found"
  return 1
}
check "the control fields, metainfo, copyright and manual show no stand-in details" no_stand_in_details

release_notes_for_the_version() {
  # AppStream's own reading of the releases, as software centres show them.
  appstreamcli metainfo-to-news "$installed/usr/share/metainfo/$app_id.metainfo.xml" "$scratch/NEWS" >/dev/null
  awk -v heading="Version $version" '$0 == heading { found = 1; next } /^Version / { found = 0 } found && /^ \* / { items++ }
    END { exit !(items > 0) }' "$scratch/NEWS" || { sed 's/^/# /' "$scratch/NEWS"; return 1; }
}
check "the metainfo lists release notes for $version" release_notes_for_the_version

check "the installed binary reports the package's version" \
  test "$("$installed/usr/bin/$package_name" --version)" = "$product_name $version"

# The unpacked binary runs on its own: cwd and paths away from the source tree.
mkdir -p test-artifacts/screenshots
check "the installed binary paints its main window" \
  tests/session.sh tests/package/paints_main_window.sh "$installed/usr/bin/$package_name" "$product_name" \
  "$(sed -n 's/^StartupWMClass=//p' "$installed/usr/share/applications/$app_id.desktop")" \
  "$PWD/test-artifacts/screenshots/package-main-window.png"

((failures == 0))
