#!/bin/sh
# Every variant of the shop floor on the seeds 1 to 8, one floor after
# another (each keeps three tills, two office programs and its card hosts
# busy), with a line per floor and the failures' output kept:
#
#   tests/settlement/shop_floor_seeds.sh [build directory] [variant] [seeds]
#
# The build directory defaults to build-test (make build-test builds it), the
# variant to every one (a name such as ClockSteppedBackADay runs that one
# only), the seeds to "1 2 3 4 5 6 7 8". The output of a failed floor goes to
# shop-floor-<variant>-<seed>.log in the current directory, and with
# NVX_SHOP_FLOOR_KEEP set each floor keeps its directories there as well.
set -u
build=${1:-build-test}
variant=${2:-*}
seeds=${3:-"1 2 3 4 5 6 7 8"}
binary=$build/bin/test_settlement
if [ ! -x "$binary" ]; then
    echo "no $binary: build it first (make build-test, or cmake --build $build --target test_settlement)" >&2
    exit 2
fi
names=$("$binary" --gtest_list_tests --gtest_filter="Variants/ShopFloor.*/$variant" |
    sed -n 's/^  TheBooksAgreeWithTheHost\/\([A-Za-z0-9]*\).*/\1/p')
if [ -z "$names" ]; then
    echo "no variant of the shop floor matches $variant" >&2
    exit 2
fi
failed=0
for name in $names; do
    for seed in $seeds; do
        log=shop-floor-$name-$seed.log
        start=$(date +%s)
        if NVX_SHOP_FLOOR_SEED=$seed "$binary" \
            --gtest_filter="Variants/ShopFloor.TheBooksAgreeWithTheHost/$name" >"$log" 2>&1; then
            echo "ok     $name seed $seed ($(($(date +%s) - start)) s)"
            rm -f "$log"
        else
            echo "FAILED $name seed $seed ($(($(date +%s) - start)) s): $log"
            failed=$((failed + 1))
        fi
    done
done
echo "$failed floor(s) failed"
[ "$failed" -eq 0 ]
