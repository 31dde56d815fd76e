#!/bin/sh
# Every #include "folder/..." in src/ names the folder itself or one below it.
# Usage: check-layers.sh SOURCE_DIR
src="$1/src"
allowed() {
  case "$1" in
    storage) echo "storage" ;;
    settings) echo "settings storage" ;;
    link) echo "link settings storage" ;;
    profiling) echo "profiling" ;;
    display) echo "display profiling" ;;
    files) echo "files profiling storage" ;;
    session) echo "session link profiling files settings storage" ;;
    app) echo "app session link profiling files display settings storage" ;;
    cli) echo "cli session link profiling files display settings storage" ;;
  esac
}
status=0
for dir in "$src"/*/; do
  layer=$(basename "$dir")
  ok=$(allowed "$layer")
  if [ -z "$ok" ]; then
    echo "src/$layer: a folder without a layer; add it to $0 and docs/architecture.md"
    status=1
    continue
  fi
  for used in $(grep -rhoE '^#include "[a-z-]+/' "$dir" | sed -E 's/^#include "([a-z-]+)\//\1/' | sort -u); do
    case " $ok " in
      *" $used "*) ;;
      *)
        echo "src/$layer includes from src/$used, a higher or unrelated folder:"
        grep -rnE "^#include \"$used/" "$dir" | sed "s#^$src/#  src/#"
        status=1 ;;
    esac
  done
done
exit $status
