#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine, and fetches
# the built-in fonts into .deps/fonts/ (outside git; the build checks and
# embeds them).
# Idempotent: prints nothing and installs nothing when everything is present.
set -euo pipefail

# Each fetch below either succeeds or says what failed and what to do. The
# network timeouts are short, so that a machine without a network fails in
# seconds instead of retrying for minutes.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# The failure of one fetch of `what` from `source` by `client`, named after
# what the client's output in `log` says: the registry unreachable, the
# package missing or a checksum that differs; else the client's last lines.
# Ends the setup.
fetch_failed() {
  local what=$1 log=$2 client=$3 source=$4
  local reason
  reason=$(grep -E -m1 "EINTEGRITY|integrity checksum|Hash Sum mismatch" "$log" || true)
  if [ -n "$reason" ]; then
    echo "setup: cannot fetch $what: the downloaded file's checksum differs from what $source lists:" >&2
    echo "setup:   ${reason#npm error }" >&2
    echo "setup: the download was damaged on its way; run scripts/setup.sh again (for npm, 'npm cache clean --force' first)" >&2
    exit 1
  fi
  # The client's own sentence about the connection when it wrote one, else
  # the error code that says as much.
  reason=$(grep -E -m1 "request to .* failed|Temporary failure resolving|Could not resolve|Could not connect|\
Unable to connect|Connection failed|Connection timed out|Network is unreachable" "$log" ||
    grep -E -m1 "EAI_AGAIN|ENOTFOUND|ECONNREFUSED|ECONNRESET|ETIMEDOUT|ENETUNREACH|EHOSTUNREACH|\
ERR_SOCKET_TIMEOUT|socket hang up" "$log" || true)
  if [ -n "$reason" ]; then
    echo "setup: cannot fetch $what: $source is unreachable from this machine (is it offline?):" >&2
    echo "setup:   ${reason#npm error }" >&2
    echo "setup: connect the machine to the network (or give $client the proxy it needs), then run scripts/setup.sh again" >&2
    exit 1
  fi
  reason=$(grep -E -m1 "404 Not Found|No matching version|is not in this registry|Unable to locate package|\
has no installation candidate|was not found|Can't select" "$log" || grep -E -m1 "E404|ETARGET" "$log" || true)
  if [ -n "$reason" ]; then
    echo "setup: cannot fetch $what: $source does not have it:" >&2
    echo "setup:   ${reason#npm error }" >&2
    echo "setup: check which registry $client is set to use, then run scripts/setup.sh again" >&2
    exit 1
  fi
  echo "setup: cannot fetch $what; $client said:" >&2
  grep -v '^\s*$' "$log" | tail -n 5 | sed 's/^/setup:   /' >&2
  echo "setup: fix what it names, then run scripts/setup.sh again" >&2
  exit 1
}

# A downloaded package that does not unpack. Ends the setup.
unpack_failed() {
  echo "setup: the package $1 that was downloaded does not unpack: the download was damaged on its way" >&2
  echo "setup: (for an npm package, clear npm's cache with 'npm cache clean --force' first), then run scripts/setup.sh again" >&2
  exit 1
}

# apt-get's short network timeouts, for the calls that download.
apt_net=(-o Acquire::Retries=1 -o Acquire::http::Timeout=20 -o Acquire::https::Timeout=20)

# Debian's package lists, fetched afresh; any list that cannot be fetched is
# a failure (apt-get itself would go on with old lists, or with none).
apt_update() {
  echo "setup: apt-get update" >&2
  export DEBIAN_FRONTEND=noninteractive
  if ! "${sudo_cmd[@]}" apt-get "${apt_net[@]}" -o APT::Update::Error-Mode=any update -qq >"$logs/apt-update" 2>&1; then
    fetch_failed "Debian's package lists (apt-get update failed)" "$logs/apt-update" apt-get \
      "Debian's package archive"
  fi
}

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

packages=(
  g++ cmake ninja-build ccache pkg-config lld
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libssl-dev rapidjson-dev liburiparser-dev
  libfreetype-dev libcairo2-dev libpng-dev libfontconfig-dev fonts-dejavu-core
  python3 python3-numpy curl openssl procps pngcheck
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
  apt_update
  echo "setup: installing ${missing[*]}" >&2
  if ! "${sudo_cmd[@]}" apt-get "${apt_net[@]}" install -y -qq --no-install-recommends "${missing[@]}" \
    >"$logs/apt-install" 2>&1; then
    fetch_failed "the packages ${missing[*]}" "$logs/apt-install" apt-get "Debian's package archive"
  fi
fi

# npm with short network timeouts and one quick retry; `npm pack SPEC` into
# the current folder, its errors kept for fetch_failed.
npm_pack() {
  npm pack "$1" --loglevel=error --fetch-retries=1 --fetch-retry-mintimeout=1000 --fetch-retry-maxtimeout=2000 \
    --fetch-timeout=20000 >/dev/null 2>"$logs/npm"
}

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
  local unpacked=$1 what=$2 entry from name sum got
  shift 2
  mkdir -p "$fonts"
  for entry in "$@"; do
    read -r from name sum <<<"$entry"
    if [ ! -f "$unpacked/$from" ]; then
      echo "setup: $what has no $from: the package is not the one the build expects" >&2
      echo "setup: check which registry serves it (its version must match scripts/setup.sh), then run scripts/setup.sh again" >&2
      exit 1
    fi
    got=$(sha256sum "$unpacked/$from" | cut -d' ' -f1)
    if [ "$got" != "$sum" ]; then
      echo "setup: $from from $what has the SHA-256 $got, not the expected $sum" >&2
      echo "setup: the download was damaged, or the package changed upstream (then the build cannot use it);" \
        "to tell which, run scripts/setup.sh again" >&2
      exit 1
    fi
    cp "$unpacked/$from" "$fonts/$name.part" && mv "$fonts/$name.part" "$fonts/$name"
  done
}
if ! fonts_present; then
  echo "setup: fetching geist@1.5.1 into .deps/fonts" >&2
  work="$logs/geist"
  mkdir -p "$work"
  (cd "$work" && npm_pack geist@1.5.1) || fetch_failed geist@1.5.1 "$logs/npm" npm "the npm registry"
  tar -xzf "$work/geist-1.5.1.tgz" -C "$work" || unpack_failed geist@1.5.1
  copy_checked "$work" geist@1.5.1 "${font_files[@]}"
  cp "$work/package/LICENSE.TXT" "$fonts/Geist-LICENSE.txt"
fi
if ! files_present "${manrope_files[@]}" || [ ! -f "$fonts/Manrope-LICENSE.txt" ]; then
  echo "setup: fetching fonts-manrope $manrope_deb_version into .deps/fonts" >&2
  manrope_work="$logs/manrope"
  mkdir -p "$manrope_work"
  manrope_download() {
    (cd "$manrope_work" && apt-get "${apt_net[@]}" download -qq "fonts-manrope=$manrope_deb_version") \
      >"$logs/apt-download" 2>&1
  }
  # The package lists may not know the package yet on a fresh machine.
  if ! manrope_download; then
    apt_update
    manrope_download ||
      fetch_failed "fonts-manrope $manrope_deb_version" "$logs/apt-download" apt-get "Debian's package archive"
  fi
  (cd "$manrope_work" && dpkg-deb -x fonts-manrope_*.deb unpacked) || unpack_failed "fonts-manrope $manrope_deb_version"
  copy_checked "$manrope_work/unpacked" "fonts-manrope $manrope_deb_version" "${manrope_files[@]}"
  cp "$manrope_work/unpacked/usr/share/doc/fonts-manrope/copyright" "$fonts/Manrope-LICENSE.txt"
fi
if ! files_present "${plex_files[@]}" || [ ! -f "$fonts/IBMPlexMono-LICENSE.txt" ]; then
  echo "setup: fetching @expo-google-fonts/ibm-plex-mono@0.4.1 into .deps/fonts" >&2
  plex_work="$logs/plex"
  mkdir -p "$plex_work"
  (cd "$plex_work" && npm_pack @expo-google-fonts/ibm-plex-mono@0.4.1) ||
    fetch_failed @expo-google-fonts/ibm-plex-mono@0.4.1 "$logs/npm" npm "the npm registry"
  tar -xzf "$plex_work/expo-google-fonts-ibm-plex-mono-0.4.1.tgz" -C "$plex_work" ||
    unpack_failed @expo-google-fonts/ibm-plex-mono@0.4.1
  copy_checked "$plex_work" "@expo-google-fonts/ibm-plex-mono@0.4.1" "${plex_files[@]}"
  cp "$plex_work/package/LICENSE_FONT" "$fonts/IBMPlexMono-LICENSE.txt"
fi
