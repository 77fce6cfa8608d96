# Prints the fault drill's table from its results (see chaos-in-namespace.sh):
# per kind of fault, cycles run and survived, what each restart read from the
# disk (median and max, MB, and the largest share of what was on it) and the
# time from the restart to downloading again (median and max). Sourced, not run.
# shellcheck shell=bash

chaos_table() {
  printf '%-13s %4s %8s  %-26s %s\n' kind run survived "read again MB (med/max)" "restart to downloading s (med/max)"
  awk -F'\t' '
    function median(a, n,   i, j, t) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    {
      k = $2
      if (!(k in run)) order[++kinds] = k
      run[k]++; ok[k] += $3 == "ok"
      if ($6 != "-") { nr[k]++; r[k, nr[k]] = $6 / 1e6; if ($6 / 1e6 > rmax[k]) rmax[k] = $6 / 1e6
                       if ($7 > 0 && $6 / $7 > share[k]) share[k] = $6 / $7 }
      if ($5 != "-") { nb[k]++; b[k, nb[k]] = $5; if ($5 > bmax[k]) bmax[k] = $5 }
    }
    END {
      for (i = 1; i <= kinds; i++) {
        k = order[i]; delete a
        for (j = 1; j <= nr[k]; j++) a[j] = r[k, j]
        rd = nr[k] ? sprintf("%.1f / %.1f (%.0f %%)", median(a, nr[k]), rmax[k], 100 * share[k]) : "-"
        delete a
        for (j = 1; j <= nb[k]; j++) a[j] = b[k, j]
        bk = nb[k] ? sprintf("%.1f / %.1f", median(a, nb[k]), bmax[k]) : "-"
        printf "%-13s %4d %8d  %-26s %s\n", k, run[k], ok[k], rd, bk
        tr += run[k]; to += ok[k]
      }
      printf "%-13s %4d %8d\n", "all", tr, to
    }' "$1"
}
