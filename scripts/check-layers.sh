#!/usr/bin/env bash
# Fails when a file includes a header of a higher layer or tree. The order
# is that of layers.txt, lowest first: its section "protocol side" lists the
# protocol library and the trees built on it, its sections "protocol" and
# "gateway" the layers of those two libraries, and the sections below them
# the model library's trees and layers. A file may include its own layer and
# tree and those below them, tests and test support included. Only quoted
# includes that start with a layer or tree folder are looked at: system
# headers are not ours.
set -euo pipefail
cd "$(dirname "$0")/.."

# check <tree> <its layers> <folders above it, each "folder:tree">
# A tree without layers ("") is checked for its reach into the trees above
# it alone.
check() {
  local tree=$1 layers=$2 above=$3
  { grep -rnE --include='*.h' --include='*.cpp' --include='*.h.in' \
       '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$tree" || true; } | sort -t: -k1,1 -k2,2n |
  awk -v layers="$layers" -v above="$above" -v tree="$tree" '
    BEGIN {
      n = split(layers, names, " "); for (i = 1; i <= n; i++) rank[names[i]] = i
      m = split(above, up, " ")
      for (i = 1; i <= m; i++) { split(up[i], pair, ":"); higher[pair[1]] = pair[2] }
    }
    {
      split($0, part, ":")
      file = part[1]; line = part[2]
      split(file, dirs, "/"); own = dirs[2]
      if (n > 0 && !(own in rank)) next
      target = $0; sub(/^[^"]*"/, "", target); sub(/".*$/, "", target)
      # Test support is named from the repository root ("protocol/device/
      # testsupport/X.h"): ranked by the layer folder after the tree name.
      ranked = target
      if (index(ranked, tree "/") == 1) ranked = substr(ranked, length(tree) + 2)
      split(ranked, tdirs, "/"); theirs = tdirs[1]
      if ((theirs in rank) && rank[theirs] > rank[own]) {
        printf "%s:%s: includes \"%s\": layer %s is above %s\n", file, line, target, theirs, own
        bad = 1
      } else if (theirs in higher) {
        printf "%s:%s: includes \"%s\": %s stands below %s\n", file, line, target, tree, higher[theirs]
        bad = 1
      }
    }
    END {
      if (bad) { print "check-layers: upward includes found in " tree (n ? " (order: " layers ")" : ""); exit 1 }
      print "check-layers: no upward includes in " tree (n ? " (order: " layers ")" : "")
    }'
}

status=0
# The layers of every tree, one section of layers.txt each; the build reads
# the same list.
layer_list=layers.txt
# layers_of <section>: the first word of each line of the section that is
# neither blank nor a comment, lowest first.
layers_of() {
  [ -f "$layer_list" ] || return 0
  sed -e 's/#.*//' "$layer_list" | awk -v section="[$1]" '
    /^[[:space:]]*\[/ { line = $0; gsub(/^[[:space:]]+|[[:space:]]+$/, "", line); inside = (line == section); next }
    inside && NF { out = out (out == "" ? "" : " ") $1 }
    END { printf "%s", out }'
}
if [ ! -f "$layer_list" ]; then
  for tree in protocol gateway xModel xModelInterCom Ryn Compiler; do
    if [ -d "$tree" ]; then
      echo "check-layers: $layer_list is missing: the trees have no order"
      status=1
      break
    fi
  done
fi

# The protocol side, lowest first: the protocol library, the programs and
# the gateway library on it, and the gateway service on top. A tree may not
# include one listed after it, by that tree's path from the repository root
# or by the folder of one of its layers (a library's include root is its
# tree: gateway headers are included as "core/..."). A tree with a section
# of its own has its layers checked too.
protocol_trees=$(layers_of "protocol side")
protocol_present=()
for tree in $protocol_trees; do [ -d "$tree" ] && protocol_present+=("$tree"); done
if [ -f "$layer_list" ] && [ -d protocol ] && [ -z "$protocol_trees" ]; then
  echo "check-layers: $layer_list declares no trees of the protocol side"
  status=1
fi
for tree in "${protocol_present[@]}"; do
  layers=$(layers_of "$tree")
  if [ -z "$layers" ] && { [ "$tree" = protocol ] || [ "$tree" = gateway ]; }; then
    echo "check-layers: $layer_list declares no layers of $tree"
    status=1
    continue
  fi
  above="" later=0
  for other in $protocol_trees; do
    if [ "$other" = "$tree" ]; then later=1; continue; fi
    [ $later -eq 1 ] || continue
    above="$above $other:$other"
    for layer in $(layers_of "$other"); do above="$above $layer:$other"; done
  done
  check "$tree" "$layers" "$above" || status=1
done
# A tree without layers includes its own headers by bare name, which no tree
# below it may do.
below=()
for tree in "${protocol_present[@]}"; do
  if [ -z "$(layers_of "$tree")" ] && [ ${#below[@]} -gt 0 ]; then
    bare_bad=0
    for header in "$tree"/*.h; do
      [ -f "$header" ] || continue
      name=$(basename "$header")
      if grep -rnE --include='*.h' --include='*.cpp' "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"$name\"" "${below[@]}"; then
        echo "check-layers: the lines above include $name of $tree, which stands above them"
        bare_bad=1
      fi
    done
    [ $bare_bad -eq 0 ] && echo "check-layers: nothing below includes $tree" || status=1
  fi
  below+=("$tree")
done
# The two sides stand apart: no file of one includes a tree of the other by
# its path from the repository root.
tops_of() { for t in $(layers_of "$1"); do echo "${t%%/*}"; done | sort -u; }
apart() {
  local from=$1 to=$2 t
  local -a dirs=() names=()
  for t in $(tops_of "$from"); do [ -d "$t" ] && dirs+=("$t"); done
  for t in $(tops_of "$to"); do names+=("$t"); done
  [ ${#dirs[@]} -gt 0 ] && [ ${#names[@]} -gt 0 ] || return 0
  local pattern
  pattern=$(IFS='|'; echo "${names[*]}")
  if grep -rnE --include='*.h' --include='*.cpp' --include='*.c' --include='*.h.in' \
       "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"($pattern)/" "${dirs[@]}"; then
    echo "check-layers: the lines above include a tree of the other side"
    return 1
  fi
}
if apart "protocol side" trees && apart trees "protocol side"; then
  echo "check-layers: the protocol side and the model library include none of each other's trees"
else
  status=1
fi
# The model library's C interface (xModelInterCom/) stands above the model
# library (xModel/): nothing in xModel includes one of its headers, by bare
# name or by its folders. The sample host (xModel/examples/) is a host of
# the interface, above both.
if [ -d xModelInterCom/src ] && [ -d xModel ]; then
  intercom_bad=0
  while IFS= read -r header; do
    rel=${header#xModelInterCom/src/}
    if grep -rnF --include='*.h' --include='*.cpp' --include='*.c' --exclude-dir=examples "#include \"$rel\"" xModel; then
      echo "check-layers: the lines above include $rel of xModelInterCom, which stands above xModel"
      intercom_bad=1
    fi
  done < <(find xModelInterCom/src -name '*.h')
  [ $intercom_bad -eq 0 ] && echo "check-layers: nothing in xModel includes xModelInterCom" || status=1
fi
# --- xModelInterCom layers ---
# The folders of xModelInterCom/src are layers, lowest first (their section
# of the layer list): a file may
# include its own layer and the layers below it, tests and test support
# included, and no file sits in src/ outside a layer. Its headers are
# included from src/ ("DeviceLink/ICDevice.h"), test support from the
# repository root ("xModelInterCom/src/DeviceLink/testsupport/AccessTree.h").
# An include is ranked only when the file it names is in xModelInterCom/src.
intercom_layers=$(layers_of xModelInterCom/src)
check_intercom() {
  local src=xModelInterCom/src layers=$1
  { find "$src" -type f \( -name '*.h' -o -name '*.cpp' \) | sed "s|^$src/||"
    echo "--"
    grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$src" || true
  } | awk -v layers="$layers" -v src="$src" '
    BEGIN { n = split(layers, names, " "); for (i = 1; i <= n; i++) rank[names[i]] = i }
    !listed {
      if ($0 == "--") { listed = 1; next }
      present[$0] = 1
      split($0, dirs, "/")
      if (!(dirs[1] in rank) || index($0, "/") == 0) {
        printf "%s/%s: not in a layer folder\n", src, $0
        bad = 1
      }
      next
    }
    {
      split($0, part, ":")
      file = part[1]; line = part[2]
      rel = substr(file, length(src) + 2)
      split(rel, dirs, "/"); own = dirs[1]
      if (!(own in rank)) next
      target = $0; sub(/^[^"]*"/, "", target); sub(/".*$/, "", target)
      if (index(target, src "/") == 1) target = substr(target, length(src) + 2)
      else if (!(target in present)) next
      split(target, tdirs, "/"); theirs = tdirs[1]
      if ((theirs in rank) && rank[theirs] > rank[own]) {
        printf "%s:%s: includes \"%s\": layer %s is above %s\n", file, line, target, theirs, own
        bad = 1
      }
    }
    END {
      if (bad) { print "check-layers: upward includes or files outside the layers in " src " (order: " layers ")"; exit 1 }
      print "check-layers: no upward includes in " src " (order: " layers ")"
    }'
}
if [ -d xModelInterCom/src ]; then
  check_intercom "$intercom_layers" || status=1
  # The model library stands below it, test support named from the root too.
  if [ -d xModel ] && grep -rnE --include='*.h' --include='*.cpp' \
       '^[[:space:]]*#[[:space:]]*include[[:space:]]*"xModelInterCom/' xModel; then
    echo "check-layers: the lines above include xModelInterCom, which stands above xModel"
    status=1
  fi
fi
# --- end of xModelInterCom layers ---
# An awk function for the checks of nested folders: the longest of the
# folders ranked (the keys of rank) that holds the path, or "" for none.
awk_longest_folder='
    function longest_folder(path,    best, name) {
      best = ""
      for (name in rank)
        if (index(path, name "/") == 1 && length(name) > length(best)) best = name
      return best
    }'

# The model library's folders are layers too, declared lowest first in their
# section of the layer list. A layer may be a
# nested folder ("Structure/XMLParserClasses"): a file belongs to the longest
# declared folder that holds it, and an include to the longest declared
# folder its path starts with. A folder left out of the list fails, so that
# a new one is placed in the order before it holds code.
# check_nested <include root> <layers, lowest first> <label>
check_nested() {
  local root=$1 layers=$2 label=$3
  [ -d "$root" ] || return 0
  { grep -rnE --include='*.h' --include='*.cpp' --include='*.h.in' \
       '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$root" || true; } | sort -t: -k1,1 -k2,2n |
  awk -v layers="$layers" -v root="$root/" -v label="$label" "$awk_longest_folder"'
    BEGIN { n = split(layers, names, " "); for (i = 1; i <= n; i++) rank[names[i]] = i }
    {
      split($0, part, ":")
      file = part[1]; line = part[2]
      rel = substr(file, length(root) + 1)
      own = longest_folder(rel)
      if (own == "") {
        if (index(rel, "/") && !(rel in told)) {
          printf "%s: its folder is not in the order of %s\n", file, label
          told[rel] = 1; bad = 1
        }
        next
      }
      target = $0; sub(/^[^"]*"/, "", target); sub(/".*$/, "", target)
      theirs = longest_folder(target)
      if (theirs != "" && rank[theirs] > rank[own]) {
        printf "%s:%s: includes \"%s\": layer %s is above %s\n", file, line, target, theirs, own
        bad = 1
      }
    }
    END {
      if (bad) { print "check-layers: upward includes found in " label; exit 1 }
      print "check-layers: no upward includes in " label " (" n " layers)"
    }'
}

if [ -f "$layer_list" ]; then
  check_nested xModel/Model/src "$(layers_of xModel/Model/src)" "the model library (xModel/Model/src)" || status=1
fi

# The trees of the model library's deliverable, lowest first (the section
# "trees" of the layer list). A tree's
# headers are included by its own path ("Ryn/RynDACommon/..."), which no tree
# below it may do; a tree whose folder is missing is passed over. A
# tree may sit inside another (a folder of Compiler/ZorvaPlatform listed on
# its own, say) and have a place of its own in the order: a file
# and an include belong to the longest tree their paths start with. The
# platform description stands on the model library alone and under the
# compiler core, whose compile target is loaded from it.
model_trees=$(layers_of trees)
# check_trees <trees, lowest first>
check_trees() {
  local trees=$1 t
  local -a present=()
  for t in $trees; do [ -d "$t" ] && present+=("$t"); done
  [ ${#present[@]} -gt 0 ] || return 0
  { grep -rnE --include='*.h' --include='*.cpp' --include='*.h.in' \
       '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "${present[@]}" || true; } | sort -u -t: -k1,1 -k2,2n |
  awk -v trees="$trees" "$awk_longest_folder"'
    BEGIN { n = split(trees, names, " "); for (i = 1; i <= n; i++) rank[names[i]] = i }
    {
      split($0, part, ":")
      own = longest_folder(part[1])
      target = $0; sub(/^[^"]*"/, "", target); sub(/".*$/, "", target)
      theirs = longest_folder(target)
      if (own != "" && theirs != "" && rank[theirs] > rank[own]) {
        print $0
        printf "check-layers: the lines above include %s, which stands above %s\n", theirs, own
        bad = 1
      }
    }
    END {
      if (bad) exit 1
      print "check-layers: the model library'"'"'s trees include only trees below them"
    }'
}
check_trees "$model_trees" || status=1

# One include path names one folder. The model library's trees are
# compiled with the include roots xModel/Model/src, xModelInterCom/src and
# the repository root: an include whose folder (for a bare name, whose file)
# is under two of them names two things, the first root winning. A file
# beside the including one, which is looked for first, must not shadow one
# of a root either.
include_roots="xModel/Model/src xModelInterCom/src ."
check_one_folder() {
  local -a trees=()
  local t hit file target dir folder root found count clash=0
  for t in xModel xModelInterCom Ryn Compiler; do [ -d "$t" ] && trees+=("$t"); done
  [ ${#trees[@]} -gt 0 ] || return 0
  while IFS= read -r hit; do
    file=${hit%%:*}
    target=${hit#*\"}; target=${target%%\"*}
    dir=${file%/*}
    folder=""; case "$target" in */*) folder=${target%/*} ;; esac
    found="" count=0
    for root in $include_roots; do
      if [ -n "$folder" ]; then [ -d "$root/$folder" ] || continue
      else [ -f "$root/$target" ] || continue
      fi
      found="$found $root"; count=$((count + 1))
    done
    if [ -f "$dir/$target" ] && [ $count -gt 0 ]; then
      case " $found " in *" $dir "*) ;; *) found="$dir$found"; count=$((count + 1)) ;; esac
    fi
    if [ $count -gt 1 ]; then
      echo "$hit"
      echo "check-layers: \"$target\" names a folder in each of:$found"
      clash=1
    fi
  done < <(grep -rnE --include='*.h' --include='*.cpp' --include='*.h.in' \
             '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "${trees[@]}" || true)
  [ $clash -eq 0 ] || return 1
  echo "check-layers: every include path of the model library's trees names one folder"
}
check_one_folder || status=1

# The virtual device's console knows the device only through its face
# (vdevice/IConsoleDevice.h): no console file includes the device's header,
# so the device and its console call each other in no circle. Tests build a
# whole device and are not looked at.
console_bad=0
while IFS= read -r hit; do
  echo "$hit"
  console_bad=1
done < <(find vdevice -maxdepth 1 \( -name 'Console*.cpp' -o -name 'Console*.h' -o -name 'DeviceConsole.*' \
           -o -name 'IConsoleDevice.h' \) ! -name '*_test.cpp' -print0 |
         xargs -0 grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"QuintrelDevice\.h"' || true)
if [ $console_bad -eq 0 ]; then
  echo "check-layers: the console of vdevice includes the device only through IConsoleDevice.h"
else
  echo "check-layers: the lines above include QuintrelDevice.h from the console, which sees the device only through IConsoleDevice.h"
  status=1
fi

# The compiler core (Compiler/Core) stands on the model library alone: no
# header of the C interface above it, by its name from xModelInterCom/src,
# and LEMON only in the C++17 units (*_lemon.cpp, their tests included),
# since its headers do not compile in the C++20 ones.
if [ -d Compiler/Core ]; then
  core_bad=0
  if [ -d xModelInterCom/src ]; then
    while IFS= read -r header; do
      rel=${header#xModelInterCom/src/}
      if grep -rnF --include='*.h' --include='*.cpp' "#include \"$rel\"" Compiler/Core; then
        echo "check-layers: the lines above include $rel of xModelInterCom, which stands above Compiler/Core"
        core_bad=1
      fi
    done < <(find xModelInterCom/src -name '*.h')
  fi
  while IFS= read -r hit; do
    file=${hit%%:*}
    case "$file" in
      *_lemon.cpp | *_lemon_test.cpp) ;;
      *) echo "$hit"
         echo "check-layers: $file includes LEMON outside a C++17 unit (*_lemon.cpp)"
         core_bad=1 ;;
    esac
  done < <(grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]lemon/' Compiler/Core || true)
  [ $core_bad -eq 0 ] && echo "check-layers: Compiler/Core includes no C interface header and LEMON only in its C++17 units" || status=1
fi

exit $status
