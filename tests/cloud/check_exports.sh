#!/bin/sh
# A shared library exports exactly the functions its names file lists (made from its .def file
# by cmake/Exports.cmake), each a function in the text section, and nothing else.
#   check_exports.sh <library> <names file>
set -eu
lib="$1"
expected=$(sort "$2")
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | sort)
if [ "$actual" != "$expected" ]; then
    echo "exported symbols differ from the functions of $2:"
    echo "$actual"
    exit 1
fi
types=$(nm -D --defined-only "$lib" | awk '{print $2}' | sort -u)
if [ "$types" != "T" ]; then
    echo "unexpected symbol types: $types"
    exit 1
fi
echo "exports of $(basename "$lib"): ok ($(echo "$expected" | wc -l) functions)"
