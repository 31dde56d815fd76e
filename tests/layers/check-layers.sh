#!/bin/sh
# Every #include "folder/..." in src/ names the folder itself or one that its
# line in src/layers.txt lets it use.
# Usage: check-layers.sh SOURCE_DIR
src="$1/src"
layers="$src/layers.txt"
[ -r "$layers" ] || { echo "cannot read $layers"; exit 1; }
allowed() {
  sed -n "s/^$1:\(.*\)$/$1 \1/p" "$layers"
}
status=0
for dir in "$src"/*/; do
  layer=$(basename "$dir")
  ok=$(allowed "$layer")
  if [ -z "$ok" ]; then
    echo "src/$layer: a folder without a layer; add it to src/layers.txt"
    status=1
    continue
  fi
  for used in $(grep -rhoE '^#include "[a-z-]+/' "$dir" | sed -E 's/^#include "([a-z-]+)\//\1/' | sort -u); do
    case " $(echo $ok) " in
      *" $used "*) ;;
      *)
        echo "src/$layer includes from src/$used, which src/layers.txt does not let it use:"
        grep -rnE "^#include \"$used/" "$dir" | sed "s#^$src/#  src/#"
        status=1 ;;
    esac
  done
done
exit $status
