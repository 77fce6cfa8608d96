# Prints the fault drill's table from its results (see chaos-in-namespace.sh):
# per kind of fault, cycles run, survived and missed (the program ran past the
# moment), what the restarts fetched again beyond what no record claimed and
# read again of data that was there (median and max, MB), what the power cuts
# took (median and max, MB), and the time to downloading again (median and
# max). Sourced, not run.
# shellcheck shell=bash

chaos_table() {
  printf '%-16s %4s %8s %6s  %-17s %-17s %-17s %s\n' kind run survived missed \
    "fetched again MB" "read again MB" "lost at cut MB" "to downloading s"
  awk -F'\t' '
    function median(a, n,   i, j, t) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    function add(what, k, v) { n[what, k]++; val[what, k, n[what, k]] = v; if (v > mx[what, k]) mx[what, k] = v }
    function cell(what, k, scale, fmt,   j, a) {
      if (!n[what, k]) return "-"
      for (j = 1; j <= n[what, k]; j++) a[j] = val[what, k, j] / scale
      return sprintf(fmt, median(a, n[what, k]), mx[what, k] / scale)
    }
    {
      k = $2
      if (!(k in run)) order[++kinds] = k
      run[k]++; ok[k] += $3 == "ok"; missed[k] += $3 == "missed"
      if ($6 != "-") add("f", k, $6)
      if ($7 != "-") add("c", k, $7)
      if (k ~ /^power-/) add("l", k, $8)
      if ($5 != "-") add("b", k, $5)
    }
    END {
      for (i = 1; i <= kinds; i++) {
        k = order[i]
        printf "%-16s %4d %8d %6d  %-17s %-17s %-17s %s\n", k, run[k], ok[k] + missed[k], missed[k],
          cell("f", k, 1e6, "%.1f / %.1f"), cell("c", k, 1e6, "%.1f / %.1f"),
          cell("l", k, 1e6, "%.1f / %.1f"), cell("b", k, 1, "%.1f / %.1f")
        tr += run[k]; to += ok[k] + missed[k]; tm += missed[k]
        if (k ~ /^power-/) { pr += run[k]; po += ok[k] + missed[k] }
        if (k == "read-error" || k == "write-error" || k == "full-disk") { dr += run[k]; dok += ok[k] + missed[k] }
      }
      printf "%-16s %4d %8d %6d\n", "all", tr, to, tm
      printf "power cuts: %d run, %d survived; disk faults: %d run, %d survived\n", pr, po, dr, dok
    }' "$1"
}
