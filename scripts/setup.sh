#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine, and fetches
# the built-in fonts into .deps/fonts/ (outside git; the build checks and
# embeds them).
# Idempotent: prints nothing and installs nothing when everything is present.
set -euo pipefail

packages=(
  g++ cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libssl-dev rapidjson-dev liburiparser-dev
  libfreetype-dev libcairo2-dev libpng-dev
  python3 curl openssl procps pngcheck
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# npm fetches the fonts; a machine may already have it from another Node.js
# packaging, whose npm conflicts with Debian's.
if ! command -v npm >/dev/null; then missing+=(npm); fi

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq >/dev/null
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The Geist faces come from the npm package; the build checks each file's size
# and SHA-256, so a wrong or damaged download stops here already.
root=$(cd "$(dirname "$0")/.." && pwd -P)
fonts="$root/.deps/fonts"
font_files=(
  "package/dist/fonts/geist-sans/Geist-Regular.ttf Geist-Regular.ttf 5e7c3b25da393b1619253c655f95c5d123184759a4961562add5b0f5386e63c9"
  "package/dist/fonts/geist-mono/GeistMono-Regular.ttf GeistMono-Regular.ttf dee3e2532c8db2b36dced0b9ddf9834e4b5a83ba8afecd01be0a97d4b0c13d7f"
)
fonts_present() {
  local entry from name sum
  [ -f "$fonts/Geist-LICENSE.txt" ] || return 1
  for entry in "${font_files[@]}"; do
    read -r from name sum <<<"$entry"
    [ -f "$fonts/$name" ] || return 1
    [ "$(sha256sum "$fonts/$name" | cut -d' ' -f1)" = "$sum" ] || return 1
  done
}
if ! fonts_present; then
  echo "setup: fetching geist@1.5.1 into .deps/fonts" >&2
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && npm pack geist@1.5.1 --silent >/dev/null && tar -xzf geist-1.5.1.tgz)
  mkdir -p "$fonts"
  for entry in "${font_files[@]}"; do
    read -r from name sum <<<"$entry"
    if [ "$(sha256sum "$work/$from" | cut -d' ' -f1)" != "$sum" ]; then
      echo "setup: $from from geist@1.5.1 does not have the expected SHA-256 $sum" >&2
      exit 1
    fi
    cp "$work/$from" "$fonts/$name.part" && mv "$fonts/$name.part" "$fonts/$name"
  done
  cp "$work/package/LICENSE.TXT" "$fonts/Geist-LICENSE.txt"
fi

# The dictation app's own faces, embedded under the names the app declares:
# Manrope from Debian's package (the package's files, unpacked here rather
# than installed system-wide) and IBM Plex Mono from npm (the @ibm/plex-mono
# package ships only WOFF and WOFF2, which the face reader refuses).
manrope_deb_version=4.504+git20201211-2
manrope_files=(
  "usr/share/fonts/truetype/manrope/Manrope-Regular.ttf Manrope-Regular.ttf 15515d2f4622d1d69a07c2abf0c8533d3bd7321afc2d2e16e6dbd8af635c56f0"
  "usr/share/fonts/truetype/manrope/Manrope-Medium.ttf Manrope-Medium.ttf 5bbd9075fa903394c1e928541e90a04805bb75ee7aff95125216cb7e46eae524"
  "usr/share/fonts/truetype/manrope/Manrope-Bold.ttf Manrope-Bold.ttf f6e7b96c6e5919ef4187cd5c4dfeff707776fd7076380e2b4655981b90ab8a10"
)
plex_files=(
  "package/400Regular/IBMPlexMono_400Regular.ttf IBMPlexMono-Regular.ttf ab08018ccd276b79fb2c636bb95b9c543598f9d50505fe92506fcb4dae7810cd"
  "package/500Medium/IBMPlexMono_500Medium.ttf IBMPlexMono-Medium.ttf 8ae925744d53758b67a77ea35c2fc46d7b688c7d8c04da3b579902bed0ca0e17"
)
# Files listed as "<path in the package> <name here> <SHA-256>" are all here.
files_present() {
  local entry from name sum
  for entry in "$@"; do
    read -r from name sum <<<"$entry"
    [ -f "$fonts/$name" ] || return 1
    [ "$(sha256sum "$fonts/$name" | cut -d' ' -f1)" = "$sum" ] || return 1
  done
}
# Copies the listed files out of the unpacked package at $1, checked.
copy_checked() {
  local unpacked=$1 what=$2 entry from name sum
  shift 2
  mkdir -p "$fonts"
  for entry in "$@"; do
    read -r from name sum <<<"$entry"
    if [ ! -f "$unpacked/$from" ] || [ "$(sha256sum "$unpacked/$from" | cut -d' ' -f1)" != "$sum" ]; then
      echo "setup: $from from $what does not have the expected SHA-256 $sum" >&2
      exit 1
    fi
    cp "$unpacked/$from" "$fonts/$name.part" && mv "$fonts/$name.part" "$fonts/$name"
  done
}
if ! files_present "${manrope_files[@]}" || [ ! -f "$fonts/Manrope-LICENSE.txt" ]; then
  echo "setup: fetching fonts-manrope $manrope_deb_version into .deps/fonts" >&2
  manrope_work=$(mktemp -d)
  # The package lists may not know the package yet on a fresh machine.
  if ! (cd "$manrope_work" && apt-get download -qq "fonts-manrope=$manrope_deb_version" 2>/dev/null); then
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
    "${sudo_cmd[@]}" apt-get update -qq >/dev/null
    if ! (cd "$manrope_work" && apt-get download -qq "fonts-manrope=$manrope_deb_version" 2>/dev/null); then
      echo "setup: apt-get cannot download fonts-manrope $manrope_deb_version" >&2
      exit 1
    fi
  fi
  (cd "$manrope_work" && dpkg-deb -x fonts-manrope_*.deb unpacked)
  copy_checked "$manrope_work/unpacked" "fonts-manrope $manrope_deb_version" "${manrope_files[@]}"
  cp "$manrope_work/unpacked/usr/share/doc/fonts-manrope/copyright" "$fonts/Manrope-LICENSE.txt"
  rm -rf "$manrope_work"
fi
if ! files_present "${plex_files[@]}" || [ ! -f "$fonts/IBMPlexMono-LICENSE.txt" ]; then
  echo "setup: fetching @expo-google-fonts/ibm-plex-mono@0.4.1 into .deps/fonts" >&2
  plex_work=$(mktemp -d)
  (cd "$plex_work" && npm pack @expo-google-fonts/ibm-plex-mono@0.4.1 --silent >/dev/null &&
    tar -xzf expo-google-fonts-ibm-plex-mono-0.4.1.tgz)
  copy_checked "$plex_work" "@expo-google-fonts/ibm-plex-mono@0.4.1" "${plex_files[@]}"
  cp "$plex_work/package/LICENSE_FONT" "$fonts/IBMPlexMono-LICENSE.txt"
  rm -rf "$plex_work"
fi
