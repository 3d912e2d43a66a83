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
