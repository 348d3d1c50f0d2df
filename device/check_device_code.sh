#!/usr/bin/env bash
# Checks on the device code nvcc kept while building the GPU layer:
#   kernels  - every __global__ function declared in the GPU sources is an entry of the sm_86 machine code
#              and of the PTX under its gale:: name;
#   barriers - only gale::kMove holds a block barrier or shared memory.
set -euo pipefail
mode="$1"
keep="$2"
src="$3"

shopt -s nullglob
cubins=("$keep"/*.sm_86.cubin)
ptxs=("$keep"/*.ptx)
if (( ${#cubins[@]} == 0 || ${#ptxs[@]} == 0 )); then
  echo "no sm_86 cubin or PTX kept in $keep" >&2
  exit 1
fi

# Expected kernels: every __global__ declaration in the sources, by its name inside namespace gale.
# (Line comments are dropped first, so prose that mentions __global__ is not taken for a declaration.)
mapfile -t expected < <(cat "$src"/*.cu "$src"/*.h 2>/dev/null | sed 's://.*$::' | grep -o '__global__[^(]*(' |
                        sed -E 's/.*[[:space:]]([A-Za-z_][A-Za-z0-9_]*)[[:space:]]*\($/\1/' | sort -u)
if (( ${#expected[@]} == 0 )); then
  echo "no __global__ functions found in $src" >&2
  exit 1
fi

# Kernel entries of the machine code (functions of the cubins' symbol tables) and of the PTX, demangled.
sass_entries="$(for c in "${cubins[@]}"; do readelf -Ws --wide "$c" 2>/dev/null; done |
                awk '$4 == "FUNC" { print $NF }' | c++filt | sort -u)"
ptx_entries="$(grep -h '^\.\(visible \)\?\.entry' "${ptxs[@]}" | sed -E 's/.*\.entry[[:space:]]+([^( ]+).*/\1/' |
               c++filt | sort -u)"

case "$mode" in
kernels)
  status=0
  for k in "${expected[@]}"; do
    if ! grep -q "^gale::$k(" <<<"$sass_entries"; then
      echo "MISSING in sm_86 machine code: gale::$k" >&2
      status=1
    fi
    if ! grep -q "^gale::$k(" <<<"$ptx_entries"; then
      echo "MISSING in PTX: gale::$k" >&2
      status=1
    fi
  done
  echo "kernels expected: ${#expected[@]}"
  echo "machine-code entries:"
  sed 's/^/  /' <<<"$sass_entries"
  exit $status
  ;;
barriers)
  if ! grep -q '^gale::kMove(' <<<"$ptx_entries"; then
    echo "MISSING in PTX: gale::kMove" >&2
    exit 1
  fi
  status=0
  # Per PTX entry: does its body hold a barrier or shared-memory declaration?
  while IFS=$'\t' read -r mangled barrier shared; do
    name="$(c++filt <<<"$mangled")"
    uses=""
    [[ "$barrier" == 1 ]] && uses+=" barrier"
    [[ "$shared" == 1 ]] && uses+=" shared"
    if [[ "$name" == gale::kMove\(* ]]; then
      if [[ "$barrier" != 1 || "$shared" != 1 ]]; then
        echo "gale::kMove should use a barrier and shared memory, found:${uses:- neither}" >&2
        status=1
      fi
    elif [[ -n "$uses" ]]; then
      echo "$name uses$uses; only gale::kMove may" >&2
      status=1
    fi
    echo "$name:${uses:- none}"
  done < <(awk '
      /^\.(visible )?\.entry/ { if (name != "") print name "\t" bar "\t" sh;
                                 name = $0; sub(/.*\.entry[ \t]+/, "", name); sub(/[( ].*/, "", name);
                                 bar = 0; sh = 0; next }
      name != "" && /(^|[ \t])(bar|barrier)(\.cta)?\.sync/ { bar = 1 }
      name != "" && /\.shared/ { sh = 1 }
      END { if (name != "") print name "\t" bar "\t" sh }' "${ptxs[@]}")
  # The machine code agrees: a kernel with static shared memory has a .nv.shared.<kernel> section.
  shared_sections="$(for c in "${cubins[@]}"; do readelf -SW "$c" 2>/dev/null; done |
                     grep -o '\.nv\.shared\.[^ ]*' | sed 's/^\.nv\.shared\.//' | c++filt | sort -u)"
  while read -r s; do
    [[ -z "$s" ]] && continue
    if [[ "$s" != gale::kMove\(* ]]; then
      echo "$s has shared memory in the machine code; only gale::kMove may" >&2
      status=1
    fi
  done <<<"$shared_sections"
  if ! grep -q '^gale::kMove(' <<<"$shared_sections"; then
    echo "gale::kMove has no shared memory in the machine code" >&2
    status=1
  fi
  exit $status
  ;;
*)
  echo "usage: $0 kernels|barriers keep-dir src-dir" >&2
  exit 2
  ;;
esac
