#!/usr/bin/env bash
# The package check of tools/need-packages against a fake dpkg-query, apt-get and id on a PATH
# that holds nothing else, so that the machine's own packages and user do not matter.
set -uo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash=$(command -v bash)
failures=0

# The packages of each group, in the list's order, so that the cases hold whatever it names.
declare -A group=()
while read -r name package _; do
  [[ -z $name || $name == \#* ]] && continue
  group[$name]+="${group[$name]:+ }$package"
done <"$(dirname "$script")/packages.txt"
read -ra build <<<"${group[build]}"
read -ra package <<<"${group[package]}"
read -ra test_group <<<"${group[test]}"

fake() {  # fake NAME BODY: a command on the fake PATH
  printf '#!%s\n%s\n' "$bash" "$2" >"$work/bin/$1"
  chmod +x "$work/bin/$1"
}

# run_check UID INSTALLED GROUP...: runs the check as user UID with the packages INSTALLED
# (space-separated; "name:config" for one removed with its configuration kept), with a sudo
# when with_sudo is set; sets out, log (the apt-get and sudo calls) and status.
run_check() {
  local uid=$1 installed=$2
  shift 2
  rm -rf "$work/bin" "$work/log"
  mkdir -p "$work/bin"
  : >"$work/log"
  fake id "[[ \$1 == -u ]] && echo $uid"
  [[ -z ${with_sudo:-} ]] || fake sudo "echo \"sudo \$*\" >>'$work/log'"
  fake apt-get "echo \"apt-get \$*\" >>'$work/log'"
  fake dpkg-query "
for p in \"\${@:3}\"; do
  for i in $installed; do
    [[ \$i == \"\$p\" ]] && echo \"\$p install ok installed\"
    [[ \$i == \"\$p:config\" ]] && echo \"\$p deinstall ok config-files\"
  done
done
exit 1"
  out=$(PATH=$work/bin "$bash" "$script" "$@" 2>&1)
  status=$?
  log=$(<"$work/log")
}

expect() {  # expect LABEL ACTUAL EXPECTED
  if [[ $2 != "$3" ]]; then
    printf 'FAIL %s\n  got:      %q\n  expected: %q\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}

# Nothing missing: nothing is printed or installed.
run_check 0 "${build[*]}" build
expect "nothing missing: status" "$status" 0
expect "nothing missing: output" "$out" ""
expect "nothing missing: apt-get" "$log" ""

# Root: the package lists are updated, then the missing packages of the group are installed;
# one removed with its configuration kept counts as missing.
run_check 0 "${build[0]} ${build[1]}:config" build
expect "root: status" "$status" 0
expect "root: apt-get" "$log" "apt-get update -q"$'\n'"apt-get install -y -q ${build[*]:1}"

# Another user: the whole command for root is printed (the lists' update too, which a fresh
# system needs), nothing is installed, the status is 1.
run_check 1000 "${build[*]} ${package[0]}" build package
expect "user: status" "$status" 1
expect "user: output" "$out" "need-packages: missing Debian packages; install them as root (su -, say) with:"$'\n'"apt-get update && apt-get install ${package[*]:1}"
expect "user: apt-get" "$log" ""

# Where sudo is installed, the command runs each part through it.
with_sudo=1 run_check 1000 "${build[*]} ${package[0]}" build package
expect "user with sudo: output" "$out" "need-packages: missing Debian packages; install them with:"$'\n'"sudo apt-get update && sudo apt-get install ${package[*]:1}"
expect "user with sudo: apt-get" "$log" ""

# Only the groups asked for are checked.
run_check 1000 "${test_group[*]:1}" test
expect "groups: output" "${out##*$'\n'}" "apt-get update && apt-get install ${test_group[0]}"

# A group the list does not name is an error.
run_check 0 "" tset
expect "unknown group: status" "$status" 2

# Without dpkg, the check is skipped with a note.
run_check 1000 "" build
rm "$work/bin/dpkg-query"
out=$(PATH=$work/bin "$bash" "$script" build 2>&1)
status=$?
expect "no dpkg: status" "$status" 0
expect "no dpkg: output" "$out" "need-packages: no dpkg here: not checking for the packages of: build"

((failures == 0)) && echo "all package checks passed"
exit $((failures > 0))
