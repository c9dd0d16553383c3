# shellcheck shell=bash
# What the release and CI both need to know about the project, each read from its one home:
# the version from project() in CMakeLists.txt, and the cross targets from cmake/cross-targets.txt.
# Sourced, never run.

# The version that project() of a CMakeLists.txt read from standard input gives, or nothing.
project_version() {
    sed -n 's/^project(Tarvik VERSION \([0-9][0-9.]*\)[ )].*/\1/p'
}

# Fills the arrays below from the table in the tree ROOT: load_cross_targets ROOT
#   cross_presets               every target's preset, in the table's order
#   cross_triple[PRESET]        its compiler triple (g++-TRIPLE, /usr/TRIPLE)
#   cross_qemu[PRESET]          its qemu-user program
#   architecture_preset[ARCH]   the preset of a Debian architecture that is cross-built
#   packaged_architectures      the Debian architectures released as packages: amd64, the
#                               machine's own, first
# shellcheck disable=SC2034 # the arrays are for the scripts that source this
load_cross_targets() {
    local preset architecture triple processor qemu packaged
    cross_presets=()
    packaged_architectures=(amd64)
    declare -gA cross_triple=() cross_qemu=() architecture_preset=()
    while read -r preset architecture triple processor qemu packaged; do
        case $preset in '' | '#'*) continue ;; esac
        [ -n "$packaged" ] || { echo "cmake/cross-targets.txt: a short line for $preset" >&2; return 1; }
        cross_presets+=("$preset")
        cross_triple[$preset]=$triple
        cross_qemu[$preset]=$qemu
        architecture_preset[$architecture]=$preset
        [ "$packaged" != yes ] || packaged_architectures+=("$architecture")
        : "$processor" # read by the toolchain files only
    done <"$1/cmake/cross-targets.txt"
}
