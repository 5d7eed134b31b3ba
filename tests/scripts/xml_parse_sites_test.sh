#!/usr/bin/env bash
# TinyXML reads past the end of a text that ends inside a UTF-8 sequence or an
# entity: every XML text is parsed through zq::ParseXmlText or zq::LoadXmlFile
# (platform/xml_text.cpp), which give it zero bytes to land on. No other place calls
# TinyXML's own Parse or LoadFile. The helper's own test compares with LoadFile.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root" || exit 2
allowed=(platform/xml_text.cpp tests/platform/xml_text_test.cpp)
status=0
while IFS= read -r file; do
  for a in "${allowed[@]}"; do [ "$file" = "$a" ] && continue 2; done
  # Only files that see TinyXML: wx images have a LoadFile of their own.
  grep -qE 'tinyxml\.h|xml_text\.h|TiXml' "$file" || continue
  if hits=$(grep -nE '(\.|->)(Parse|LoadFile)\(' "$file"); then
    echo "$file parses XML without zq::ParseXmlText / zq::LoadXmlFile:"
    echo "$hits"
    status=1
  fi
done < <(find . \( -path './build*' -o -path './.git' \) -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print |
  sed 's|^\./||')
exit $status
