#!/usr/bin/env bash
# Builds the Debian package of the release build and prints its path:
#
#   scripts/package.sh [BUILD_DIR]     (default build/, as scripts/test.sh builds it)
#
# writes BUILD_DIR/parlevo_<version>_<arch>.deb with the binary, its desktop
# entry, AppStream metainfo, icons rendered from icons/logo.svg, a manual page
# and the documentation Debian asks for. Everything is staged under
# BUILD_DIR/package; the source tree is left as it was.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
stage=$(realpath -m "$build/package")
root=$stage/root

fail() {
  echo "package.sh: $*" >&2
  exit 1
}

# Standard output carries only the package's path.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target parlevo >&2
binary=$build/parlevo
# A sanitizer build links its runtime and keeps symbols: it is no release.
readelf -S "$binary" | grep -q '\.symtab' && fail "$binary carries symbols: package a release build (PARLEVO_SANITIZE=OFF)"

# package.json's identity, through CMake: version, product_name, app_id, package_name, summary, author.
# shellcheck source=/dev/null
source "$build/identity.env"

# Who makes Parlevo and where, from the About dialog's configuration: empty
# when not configured, and then the package leaves it out as the dialog does.
about() {
  local line
  line=$(grep -E "^ *$1: \".*\",\$" app/features/about/config.ts) || fail "no $1 in app/features/about/config.ts"
  line=${line#*: \"}
  line=${line%\",}
  printf '%s' "${line#© }"
}
homepage=$(about website)
contact=$(about contactEmail)
copyright=$(about copyright)
[[ -n $copyright ]] || fail "app/features/about/config.ts names no copyright holder, which the copyright file needs"
# dpkg needs a Maintainer with an address. Without a configured one, an address
# in the reserved .invalid domain says plainly that there is none to write to.
maintainer="$author <${contact:-no-contact-configured@parlevo.invalid}>"

changelog_version=$(dpkg-parsechangelog -l packaging/changelog -S Version)
[[ $changelog_version == "$version" ]] \
  || fail "packaging/changelog's latest entry is $changelog_version, the build is $version: add an entry for $version"

escape_xml() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g'; }

# The changelog's entries as AppStream releases, newest first.
releases() {
  local line version= date notes=()
  while IFS= read -r line; do
    case $line in
      "$package_name ("*)
        version=${line#*(}
        version=${version%%)*}
        notes=()
        ;;
      "  * "*) notes+=("${line#  \* }") ;;
      "    "*) notes[-1]+=" ${line#    }" ;;
      " -- "*)
        date=$(date -u -d "${line##*>  }" +%F)
        printf '    <release version="%s" date="%s">\n      <description>\n        <ul>\n' "$version" "$date"
        printf '%s\n' "${notes[@]}" | escape_xml | sed 's|.*|          <li>&</li>|'
        printf '        </ul>\n      </description>\n    </release>\n'
        ;;
    esac
  done <packaging/changelog
}

# packaging/description's paragraphs as AppStream markup.
description_xml() {
  escape_xml <packaging/description | awk 'BEGIN { RS = "" } { gsub(/\n/, " "); print "    <p>" $0 "</p>" }'
}

# Replaces each @NAME@ in standard input with its value from the arguments
# NAME=VALUE. A line whose placeholder's value is empty is left out: the package
# names no homepage or contact that is not configured.
fill() {
  local text pair
  text=$(cat)
  for pair in "$@"; do
    if [[ -z ${pair#*=} ]]; then
      text=$(grep -vF -- "@${pair%%=*}@" <<<"$text" || true)
    else
      text=${text//"@${pair%%=*}@"/"${pair#*=}"}
    fi
  done
  [[ ! $text =~ @[A-Z_]+@ ]] || fail "a placeholder was left unfilled: ${BASH_REMATCH[0]}"
  printf '%s\n' "$text"
}

rm -rf "$stage"
umask 022
mkdir -p "$root/DEBIAN"
doc=$root/usr/share/doc/$package_name

install -D -m 0755 "$binary" "$root/usr/bin/$package_name"
fill PRODUCT_NAME="$product_name" SUMMARY="$summary" APP_ID="$app_id" \
  <packaging/app.desktop.in >"$stage/$app_id.desktop"
install -D -m 0644 "$stage/$app_id.desktop" "$root/usr/share/applications/$app_id.desktop"
fill APP_ID="$app_id" PRODUCT_NAME="$product_name" SUMMARY="$summary" AUTHOR="$author" HOMEPAGE="$homepage" \
  DESCRIPTION="$(description_xml)" RELEASES="$(releases)" \
  <packaging/app.metainfo.xml.in >"$stage/$app_id.metainfo.xml"
install -D -m 0644 "$stage/$app_id.metainfo.xml" "$root/usr/share/metainfo/$app_id.metainfo.xml"

icons=$root/usr/share/icons/hicolor
install -D -m 0644 icons/logo.svg "$icons/scalable/apps/$app_id.svg"
for size in 16 22 24 32 48 64 128 256 512; do
  mkdir -p "$icons/${size}x${size}/apps"
  # The logo is not quite square: centre it on a square, transparent canvas.
  rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio icons/logo.svg \
    | convert png:- -background none -gravity center -extent "${size}x$size" -strip \
      "png32:$icons/${size}x${size}/apps/$app_id.png"
  chmod 0644 "$icons/${size}x${size}/apps/$app_id.png"
done

mkdir -p "$root/usr/share/man/man1" "$doc"
fill VERSION="$version" APP_ID="$app_id" HOMEPAGE="$homepage" <packaging/parlevo.1 \
  | gzip -9n >"$root/usr/share/man/man1/$package_name.1.gz"
# A native package: the project is its own upstream, so its changelog is changelog.gz.
gzip -9n <packaging/changelog >"$doc/changelog.gz"
third_party=$(node packaging/third-party-copyright.mjs) \
  || fail "the copyright file cannot describe the code compiled into $package_name (see above)"
fill PRODUCT_NAME="$product_name" UPSTREAM_CONTACT="${contact:+$author <$contact>}" HOMEPAGE="$homepage" \
  PACKAGE_NAME="$package_name" COPYRIGHT="$copyright" THIRD_PARTY="$third_party" \
  <packaging/copyright >"$doc/copyright"
chmod 0644 "$doc"/* "$root/usr/share/man/man1"/*

# dpkg-shlibdeps reads a debian/control; give it one in a scratch directory.
scratch=$stage/shlibdeps
mkdir -p "$scratch/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$package_name" "$package_name" >"$scratch/debian/control"
shlibs=$(cd "$scratch" && dpkg-shlibdeps -O -e"$root/usr/bin/$package_name" 2>"$stage/shlibdeps.log") \
  || fail "dpkg-shlibdeps failed: $(cat "$stage/shlibdeps.log")"
depends=${shlibs#shlibs:Depends=}
[[ -n $depends && $depends != "$shlibs" ]] || fail "dpkg-shlibdeps found no dependencies: $shlibs"

{
  printf 'Package: %s\nVersion: %s\nArchitecture: %s\n' "$package_name" "$version" "$(dpkg --print-architecture)"
  printf 'Maintainer: %s\nInstalled-Size: %s\n' "$maintainer" "$(du -sk --exclude=DEBIAN "$root" | cut -f1)"
  # Provider requests need libcurl, which the host loads when it first needs it
  # (so no library dependency names it), and the system's certificate
  # authorities; the keyring and the desktop's colour scheme come from the session.
  printf 'Depends: %s, libcurl4 (>= 7.85.0), ca-certificates\nRecommends: gnome-keyring, gsettings-desktop-schemas\n' "$depends"
  printf 'Section: utils\nPriority: optional\n'
  [[ -z $homepage ]] || printf 'Homepage: %s\n' "$homepage"
  printf 'Description: %s\n' "$summary"
  sed -e 's/^$/./' -e 's/^/ /' packaging/description
} >"$root/DEBIAN/control"
(cd "$root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

deb=$build/${package_name}_${version}_$(dpkg --print-architecture).deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
