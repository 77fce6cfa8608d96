# Prints the download benchmark's table and ratios from its results file
# (NAME <tab> STATUS <tab> SECONDS <tab> NOTE, see runs.sh). Sourced, not run.
# shellcheck shell=bash

# label NAME: what a run is called in the table.
label() {
  case $1 in
    floor-1) echo "floor 1 (curl, HTTP to disk)" ;;
    floor-2) echo "floor 2 (curl, HTTP to disk)" ;;
    program) echo "program (Start to install question)" ;;
    program-tcp) echo "program, seeders on TCP only" ;;
    program-windows) echo "Windows program under Wine" ;;
    aria2) echo "aria2 as the client" ;;
    *) echo "$1" ;;
  esac
}

# seconds_of RESULTS NAME: the time of a run that finished and checked out.
seconds_of() { awk -F'\t' -v n="$2" '$1 == n && $2 == "ok" { print $3 }' "$1"; }

# ratio A B: A / B to two places, or "-" when either is missing.
ratio() {
  if [ -n "$1" ] && [ -n "$2" ]; then awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
  else echo -; fi
}

# print_summary RESULTS TOTAL_BYTES TITLE
print_summary() {
  local results=$1 total=$2 title=$3 name status secs note rate
  echo
  echo "$title"
  printf '%-38s %9s %10s  %s\n' run time rate result
  while IFS=$'\t' read -r name status secs note; do
    rate=-
    [ "$status" != ok ] || rate=$(awk -v b="$total" -v s="$secs" 'BEGIN { printf "%.0f MB/s", b / s / 1e6 }')
    printf '%-38s %7s s %10s  %s\n' "$(label "$name")" "$secs" "$rate" "$status${note:+ ($note)}"
  done <"$results"
  local f1 f2 floor program aria2 tcp
  f1=$(seconds_of "$results" floor-1)
  f2=$(seconds_of "$results" floor-2)
  floor=$(printf '%s\n' "$f1" "$f2" | grep . | sort -g | head -n 1 || true)
  program=$(seconds_of "$results" program)
  aria2=$(seconds_of "$results" aria2)
  tcp=$(seconds_of "$results" program-tcp)
  echo
  printf '%-52s %6s   %s\n' "program / faster floor" "$(ratio "$program" "$floor")" "(target <= 1.20)"
  printf '%-52s %6s   %s\n' "program / aria2" "$(ratio "$program" "$aria2")" "(target < 1.00)"
  if grep -q '^program-windows' "$results"; then
    printf '%-52s %6s   %s\n' "Windows program under Wine / program" \
      "$(ratio "$(seconds_of "$results" program-windows)" "$program")" "(for information)"
  fi
  if grep -q '^program-tcp' "$results"; then
    printf '%-52s %6s   %s\n' "program / program with the seeders on TCP only" \
      "$(ratio "$program" "$tcp")" "(target <= 1.50)"
  fi
  local peak
  peak=$(awk -F'\t' '$1 == "program" { if (match($4, /peak PSS [0-9]+ MB/)) print substr($4, RSTART + 9, RLENGTH - 12) }' "$results")
  [ -z "$peak" ] || printf '%-52s %6s   %s\n' "program: peak PSS during the download (MB)" "$peak" "(target <= 150)"
}
