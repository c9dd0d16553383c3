#!/usr/bin/env bash
# The tests of the tools that judge the tree, each on a small fixture made here:
#     tools_test.sh run-tests FIXTURE_PROGRAM   tools/run-tests's verdict on ctest runs of the
#                                               program tests/support/runner_fixture.cpp builds
#     tools_test.sh check-layers                tools/check-layers on a tree of include lines
# Prints what differs from what is expected, and fails; or prints one line.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failed=0
# Compares what a tool printed and its status with what is expected: expect CASE STATUS TEXT
# (the tool's output in $scratch/printed, its status in $status).
expect() {
    local same=0
    diff <([ -z "$3" ] || printf '%s\n' "$3") "$scratch/printed" >"$scratch/diff" || same=$?
    if [ "$status" != "$2" ] || [ "$same" -ne 0 ]; then
        echo "$1: status $status, expected $2; the output, against what was expected:"
        cat "$scratch/printed"
        echo "(diff, expected first:)"
        cat "$scratch/diff"
        failed=1
    fi
}

# A build folder whose ctest tests are the fixture program's, run as shards are, and checks of
# their own: fixture DIR ROW... where each ROW is
#     NAME=FILTER     a shard: the fixture program's tests that FILTER names, with a report
#     NAME=FILTER!    the same, ending with status 3 whatever its tests did
#     NAME:COMMAND    a check of its own: sh -c COMMAND
#     NAME?TEXT       a check left out: it prints TEXT and ctest counts it as skipped
fixture() {
    local dir=$1 row name filter
    shift
    mkdir -p "$dir"
    printf '"$@"\nexit 3\n' >"$dir/then-fails"
    for row in "$@"; do
        case $row in
        *=*!)
            name=${row%%=*}
            filter=${row#*=}
            printf 'add_test(%s "/bin/sh" "%s" "%s" "--gtest_filter=%s")\n' "$name" \
                "$dir/then-fails" "$program" "${filter%!}"
            printf 'set_tests_properties(%s PROPERTIES ENVIRONMENT "GTEST_OUTPUT=xml:%s")\n' \
                "$name" "$dir/test-reports/$name.xml"
            ;;
        *=*)
            name=${row%%=*}
            printf 'add_test(%s "%s" "--gtest_filter=%s")\n' "$name" "$program" "${row#*=}"
            printf 'set_tests_properties(%s PROPERTIES ENVIRONMENT "GTEST_OUTPUT=xml:%s")\n' \
                "$name" "$dir/test-reports/$name.xml"
            ;;
        *'?'*)
            name=${row%%\?*}
            printf 'add_test(%s "/bin/sh" "-c" "echo %s")\n' "$name" "${row#*\?}"
            printf 'set_tests_properties(%s PROPERTIES SKIP_REGULAR_EXPRESSION "^no ")\n' "$name"
            ;;
        *:*) printf 'add_test(%s "/bin/sh" "-c" "%s")\n' "${row%%:*}" "${row#*:}" ;;
        esac
    done >"$dir/CTestTestfile.cmake"
}

# Runs tools/run-tests on a fixture and keeps its own lines, those after ctest's: judged CASE
# ROW...
judged() {
    local dir=$scratch/$1
    shift
    fixture "$dir" "$@"
    status=0
    "$root/tools/run-tests" --test-dir "$dir" >"$scratch/all" 2>&1 || status=$?
    grep -E '^([0-9]+ skipped|failed|tests): ' "$scratch/all" >"$scratch/printed" || true
}

check_run_tests() {
    # ctest runs each test in the fixture's folder.
    program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
    local reason="no strace that may trace: install strace, and allow ptrace"
    judged passing suite.1of2='Fixture.Passes' suite.2of2='Fixture.SkipsWithAReason' \
        docs.check:true 'docs.left_out?no mandoc: install mandoc'
    expect "all passing" 0 "1 skipped: no mandoc: install mandoc (docs.left_out)
1 skipped: $reason
tests: 2 passed, 0 failed, 2 skipped"

    judged failing suite.1of2='Fixture.Passes:Fixture.SkipsWithAReason' \
        suite.2of2='Fixture.Fails'
    expect "a failed test" 1 "1 skipped: $reason
failed: Fixture.Fails
tests: 1 passed, 1 failed, 1 skipped"

    judged reasonless suite.1of1='Fixture.Passes:Fixture.SkipsWith*'
    expect "skips without a reason" 1 "1 skipped: $reason
failed: Fixture.SkipsWithoutAReason (a skip whose first line is no reason of \
tests/support/skip_reasons.h: 'nothing says what lifts this')
failed: Fixture.SkipsWithNoMessage (a skip whose first line is no reason of \
tests/support/skip_reasons.h: '')
tests: 1 passed, 2 failed, 1 skipped"

    judged crashing suite.1of2='Fixture.Passes' suite.2of2='Fixture.Crashes'
    expect "a shard that ends before its report" 1 "failed: suite.2of2 (wrote no report)
tests: 1 passed, 1 failed, 0 skipped"

    judged check suite.1of1='Fixture.Passes' docs.check:false
    expect "a failed check" 1 "failed: docs.check
tests: 1 passed, 1 failed, 0 skipped"

    judged no_tests
    expect "no test at all" 1 "failed: ctest (ended with status 8)
tests: 0 passed, 1 failed, 0 skipped"

    judged exit_status suite.1of2='Fixture.Passes' suite.2of2='Fixture.SkipsWithAReason!'
    expect "a shard that fails with no failed test" 1 "1 skipped: $reason
failed: suite.2of2 (failed with no failed test in its report: see its output)
tests: 1 passed, 1 failed, 1 skipped"
}

# A file of the fixture tree, its lines given: tree_file PATH LINE...
tree_file() {
    mkdir -p "$(dirname "$tree/$1")"
    printf '%s\n' "${@:2}" >"$tree/$1"
}

check_check_layers() {
    tree=$scratch/tree
    tree_file driver/platform_posix.cpp '#include "driver/platform.h"' '#include <unistd.h>'
    tree_file driver/files.cpp '#include "driver/files.h"' '#include <string>' '#include <fcntl.h>'
    tree_file codec/full_lines.h '#include "codec/kernels/avx2.h"' '#include <cpuid.h>' \
        '#  include <sys/auxv.h>' '#include <cstddef>'
    tree_file codec/header.cpp '#include "codec/header.h"' '#include "driver/conversion_state.h"' \
        '#include <sys/auxv.h>'
    tree_file codec/kernels/avx2.h '#include <immintrin.h>' '#include "codec/data_line.h"'
    tree_file codec/kernels/neon.h '#include <arm_neon.h>'
    tree_file codec/kernels/portable.h '#include <cstdint>' '#include <unistd.h>'
    tree_file codec/kernels/sse2.h '#include <emmintrin.h>' ' #include <cpuid.h>'
    tree_file codec/kernels/more/probe.inc '#include "driver/files.h"' '#include <sys/mman.h>'
    status=0
    "$root/tools/check-layers" "$tree" >"$scratch/printed" 2>&1 || status=$?
    expect "a tree that breaks the layering" 1 "\
codec/header.cpp:3: #include <sys/auxv.h> (only codec/full_lines.h asks the processor)
codec/kernels/more/probe.inc:1: #include \"driver/files.h\" (the codec includes nothing of \
driver/ but its record)
codec/kernels/more/probe.inc:2: #include <sys/mman.h> (a system header outside the platform files)
codec/kernels/portable.h:2: #include <unistd.h> (a system header outside the platform files)
codec/kernels/sse2.h:2:  #include <cpuid.h> (only codec/full_lines.h asks the processor)
driver/files.cpp:3: #include <fcntl.h> (a system header outside the platform files)"

    # The same tree with every line that breaks a rule gone passes, silently.
    tree_file codec/header.cpp '#include "codec/header.h"' '#include "driver/conversion_state.h"'
    tree_file codec/kernels/portable.h '#include <cstdint>'
    tree_file codec/kernels/sse2.h '#include <emmintrin.h>'
    tree_file codec/kernels/more/probe.inc '#include "codec/hex_format.h"'
    tree_file driver/files.cpp '#include "driver/files.h"' '#include <string>'
    status=0
    "$root/tools/check-layers" "$tree" >"$scratch/printed" 2>&1 || status=$?
    expect "a tree that keeps the layering" 0 ""
}

case ${1:-} in
run-tests) check_run_tests "$2" ;;
check-layers) check_check_layers ;;
*)
    echo "usage: tools_test.sh run-tests FIXTURE_PROGRAM | check-layers" >&2
    exit 2
    ;;
esac
[ "$failed" -eq 0 ] || exit 1
echo "every case as expected"
