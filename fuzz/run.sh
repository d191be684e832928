#!/usr/bin/env bash
# Builds the fuzz targets with clang, replays the regression inputs, then fuzzes each target
# for FUZZ_SECONDS (default 60) from a seed corpus made of the golden cases. Any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
build=$PWD/build-fuzz

make fuzz >/dev/null
seeds=$build/seeds
rm -rf "$seeds" "$build/artifacts"
mkdir -p "$seeds/translate" "$seeds/rules" "$build/artifacts"

# One seed per golden case: schema, rules, naming rules and up to three included files, 0x1E
# between. The included files take the names the target gives them, and namespace URIs lose
# their "://", which the target passes over.
# The cases that walk to the walk limit take seconds each, and more than the timeout under the
# fuzzer's instrumentation: they make no seed.
for case in tests/cases/*/ examples/*/; do
  name=$(basename "$case")
  [[ -f $case/PrintService.xsd ]] || continue
  [[ $name == walk-limit-* ]] && continue
  mapfile -t extras < <(cd "$case" && ls *.xsd | grep -vx PrintService.xsd | head -3)
  renames=(-e 's#://#:#g')
  slot=(A B C)
  for i in "${!extras[@]}"; do renames+=(-e "s#${extras[$i]}#${slot[$i]}.xsd#g"); done
  {
    sed "${renames[@]}" "$case/PrintService.xsd"; printf '\x1e'
    cat "$case/Translation_rules.txt" 2>/dev/null || true; printf '\x1e'
    cat "$case/Naming_Optimize.txt" 2>/dev/null || true
    for extra in "${extras[@]}"; do
      printf '\x1e'; sed "${renames[@]}" "$case/$extra"
    done
  } > "$seeds/translate/$name"
  {
    cat "$case/Translation_rules.txt" 2>/dev/null || true; printf '\x1e'
    cat "$case/Naming_Optimize.txt" 2>/dev/null || true
  } > "$seeds/rules/$name"
done

for target in translate rules; do
  bin=$build/fuzz/fuzz_$target
  mapfile -t files < <(find "$PWD/fuzz/regressions/$target" -type f ! -name .keep | sort)
  if ((${#files[@]})); then
    echo "replaying ${#files[@]} regression input(s) for fuzz_$target"
    "$bin" "${files[@]}"
  fi
  echo "fuzzing fuzz_$target for ${seconds}s"
  "$bin" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 \
    "$seeds/$target" 2>"$build/fuzz_$target.log" || {
      tail -60 "$build/fuzz_$target.log"
      echo "fuzz_$target found a problem: see $build/artifacts" >&2
      exit 1
    }
  grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$build/fuzz_$target.log" | tail -2
done
echo "fuzzing: no finding"
