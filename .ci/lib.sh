# shellcheck shell=bash
# The shell library of CI, sourced by .ci/run and by every stage, so that each stage also runs
# alone (bash .ci/stages/NN-name) on a machine that has only the README's install line: strict
# mode, the root of the tree as the working folder, the package installer and the dev build.
set -euo pipefail
ci_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ci_root"
# shellcheck source=packaging/project.sh
source "$ci_root/packaging/project.sh"

# Installs the Debian packages named that are missing: ensure_packages PACKAGE...
# 'apt-get update' runs once at most in a run of .ci/run (TARVIK_CI_STATE, a folder it shares
# with its stages), or once in a stage run alone.
ci_apt_updated=
ensure_packages() {
    local package missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    [ ${#missing[@]} -ne 0 ] || return 0
    local mark=${TARVIK_CI_STATE:+$TARVIK_CI_STATE/apt-updated}
    if [ -z "$ci_apt_updated" ] && { [ -z "$mark" ] || [ ! -f "$mark" ]; }; then
        apt-get update -q
        ci_apt_updated=1
        [ -z "$mark" ] || touch "$mark"
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# What the test suite needs beyond the build so that none of its tests skips for want of a tool:
# mandoc for the check that every message is documented, strace to make a read fail, fuse3 and
# python3-fusepy (which brings libfuse2) for the file system whose sizes lie.
# shellcheck disable=SC2034 # for the scripts that source this
test_packages=(cmake make g++ libgtest-dev mandoc strace fuse3 python3-fusepy)

# Makes sure the dev build in build/ is there and up to date with the tree (the program and the
# tests, built but not run): what the README's test command leaves behind.
ensure_dev_build() {
    ensure_packages cmake make g++ libgtest-dev
    ensure_preset_build dev
}

# Makes sure the build of a preset is there and up to date with the tree, built but not tested:
# what 'tools/run-tests PRESET' leaves behind, so a stage reuses an earlier stage's build and
# still runs alone. The caller installs the preset's compilers. ensure_preset_build PRESET
ensure_preset_build() {
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1" >/dev/null
}
