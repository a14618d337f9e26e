#!/bin/sh
# Checks that the sources of an SDK's layer folders include only their own
# layer and the layers below it, as the SDK's layers.txt lists them
# ("layer: lower layers it may include"), and that no source is left beside
# the folders. Tests and fuzzers may include any layer.
#   tools/check-layers.sh ads/lumen
set -u
dir=${1:?usage: check-layers.sh SDK_FOLDER}
table="$dir/layers.txt"
[ -f "$table" ] || { echo "no $table"; exit 2; }
sdk=ads/$(basename "$dir")
status=0

for stray in "$dir"/*.h "$dir"/*.cpp; do
  [ -e "$stray" ] || continue
  echo "$stray: outside every layer folder of $sdk"
  status=1
done

layers=$(sed -n 's/^\([a-z_]*\):.*/\1/p' "$table")
for layer in $layers; do
  allowed="$layer $(sed -n "s/^$layer:\(.*\)/\1/p" "$table")"
  for file in "$dir/$layer"/*.h "$dir/$layer"/*.cpp; do
    [ -e "$file" ] || continue
    for target in $(sed -n "s|^[[:space:]]*#[[:space:]]*include[[:space:]]*\"$sdk/\([^\"]*\)\".*|\1|p" "$file"); do
      case $target in
        */*) to=${target%%/*} ;;
        *) to="" ;;
      esac
      ok=0
      for a in $allowed; do [ "$to" = "$a" ] && ok=1; done
      if [ $ok = 0 ]; then
        echo "$file: includes $sdk/$target, above the $layer layer (it may include: $allowed)"
        status=1
      fi
    done
  done
done

[ $status = 0 ] && echo "$sdk: every include of its layers runs downward"
exit $status
