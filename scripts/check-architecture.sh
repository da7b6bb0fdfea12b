#!/usr/bin/env bash
# The architecture note against the tree: every .cpp and .h file of the
# product's folders is named in docs/ARCHITECTURE.md (in backticks, by its
# name or its path), and every such file name the note gives exists.
# Prints each mismatch; status 1 when there is one.
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root"
note=docs/ARCHITECTURE.md
status=0
while IFS= read -r f; do
  if ! grep -qF "\`$(basename "$f")\`" "$note" && ! grep -qF "\`$f\`" "$note"; then
    echo "$note does not name $f"
    status=1
  fi
done < <(find fits palette shell platform resources tools -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
while IFS= read -r name; do
  if [ -z "$(find . -path ./.git -prune -o -path './build*' -prune -o -type f -path "*/$name" -print -quit)" ]; then
    echo "$note names $name, which is not in the tree"
    status=1
  fi
done < <(grep -o '`[A-Za-z0-9_./-]*\.\(cpp\|h\)`' "$note" | tr -d '`' | sort -u)
exit $status
