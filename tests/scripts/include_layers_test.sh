#!/usr/bin/env bash
# Includes point down: Silvang's sources and build use nothing of Tollan, and each of
# Tollan's folders includes only its own and lower layers.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
status=0

if hits=$(grep -rn 'tollan/' "$root/silvang" --include='*.cpp' --include='*.h' --include='CMakeLists.txt'); then
  echo "silvang/ reaches into tollan/:"
  echo "$hits"
  status=1
fi

# Lower number, lower layer; a folder may include folders of a lower layer and itself.
declare -A layer=([base]=0 [settings]=1 [discovery]=1 [widgets]=2 [dialogs]=3 [device_work]=4 [device_list]=4
  [live]=4 [talk]=4 [boot_server]=4 [artwork]=4 [main_window]=5)
while IFS= read -r line; do
  file=${line%%:*}
  rel=${file#"$root/tollan/"}
  from=${rel%%/*}
  [ "$from" = "$rel" ] && continue  # files at the top (main.cpp) may include anything
  [[ $line =~ \#include\ \"tollan/([a-z_]+)/ ]] || continue
  to=${BASH_REMATCH[1]}
  [ "$to" = "$from" ] && continue
  if [ -z "${layer[$from]:-}" ] || [ -z "${layer[$to]:-}" ]; then
    echo "folder without a layer: $line"
    status=1
  elif [ "${layer[$to]}" -ge "${layer[$from]}" ]; then
    echo "include points up or sideways: $line"
    status=1
  fi
done < <(grep -rn '#include "tollan/' "$root/tollan" --include='*.cpp' --include='*.h')
exit $status
