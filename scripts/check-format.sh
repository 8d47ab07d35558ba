#!/usr/bin/env bash
# Fails when a C++ file of ours differs from what clang-format makes of it (.clang-format).
#   scripts/check-format.sh          check
#   scripts/check-format.sh --fix    format the files in place
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

mapfile -t files < <(git ls-files 'src/*.h' 'src/*.cpp' 'tests/*.h' 'tests/*.cpp' 'bench/*.h' 'bench/*.cpp' 'cmake/*.cpp')

if [ "${1:-}" = "--fix" ]; then
    clang-format -i "${files[@]}"
    exit 0
fi

if ! clang-format --dry-run -Werror "${files[@]}" 2> /tmp/velmora-format.$$; then
    grep -E "^[^ ].*: error:" /tmp/velmora-format.$$ | cut -d: -f1 | sort -u | sed 's/^/not formatted: /'
    rm -f /tmp/velmora-format.$$
    echo "run scripts/check-format.sh --fix"
    exit 1
fi
rm -f /tmp/velmora-format.$$
echo "format: ${#files[@]} files as .clang-format says"
