#!/usr/bin/env bash
# Installs every system and npm package Parlevo needs to build, run and test.
# Idempotent: when everything is already there it only checks and returns.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # build
  build-essential cmake pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libkeybinder-3.0-dev libsecret-1-dev libcurl4-openssl-dev
  libayatana-appindicator3-dev
  libbrotli-dev nlohmann-json3-dev libx11-dev libxtst-dev libxfixes-dev libxext-dev libicu-dev
  libgtest-dev libgmock-dev googletest
  # fuzzing: clang's libFuzzer and sanitizer runtimes
  clang libclang-rt-14-dev
  # run: the X11 desktop pieces and the appearance setting
  ca-certificates gsettings-desktop-schemas fonts-dejavu-core fonts-noto-color-emoji
  # headless desktop for running and testing
  xvfb xauth openbox dbus dbus-x11 gnome-keyring libsecret-tools x11-utils xdotool xclip imagemagick
  libglib2.0-bin desktop-file-utils
  # GNOME's custom shortcut schemas, which the one-click shortcut setup writes and its tests read
  gnome-settings-daemon-common
  # reading the host's own dialogs as a screen reader does (through Debian's python3-gi)
  gir1.2-atspi-2.0
  # a real editor to capture from
  mousepad
  # browser and web view drivers, test certificates, icon tools
  webkit2gtk-driver chromium chromium-driver openssl librsvg2-bin
  # the Debian package: building, computing its dependencies and checking it
  # (librsvg2-bin and imagemagick above draw its icons, desktop-file-utils checks its entry)
  dpkg-dev lintian appstream
  # Wayland: the client protocols and keymaps the host speaks, a headless compositor with
  # XWayland, selection and screenshot tools, and the desktop portal frontend the
  # shortcut tests talk through
  libwayland-dev wayland-protocols libxkbcommon-dev
  sway xwayland wl-clipboard grim wayland-utils xdg-desktop-portal python3-gi gir1.2-glib-2.0
  # GNOME on Wayland: headless GNOME Shell, the settings daemon that runs custom shortcuts, a
  # GTK 4 editor to capture from, and GTK's bindings for the tests' clipboard probe
  gnome-shell gnome-settings-daemon gnome-text-editor gir1.2-gtk-3.0
  # KDE Plasma on Wayland: KWin (with its global shortcut service) on a virtual output, KDE's
  # portal backend, KWrite as the real editor, and Qt's Wayland platform they all need
  kwin-wayland xdg-desktop-portal-kde kwrite qtwayland5
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if ((${#missing[@]})); then
  echo "Installing Debian packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${packages[@]}"
fi

if ! command -v node >/dev/null || ! node -e 'process.exit(+process.versions.node.split(".")[0] >= 20 ? 0 : 1)'; then
  echo "Parlevo's view build needs Node.js 20 or newer with npm" >&2
  exit 1
fi

scripts/npm-install.sh
