#!/bin/sh
# The shared library must export the six functions and nothing else.
set -eu
lib="$1"
expected="QZCreateCloud
QZDestroyCloud
QZGetFilteredPointValue
QZGetNearestPointValue
QZGetPointValueSize
QZIsValidCloud"
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | sort)
if [ "$actual" != "$expected" ]; then
    echo "exported symbols differ from the six functions:"
    echo "$actual"
    exit 1
fi
# Every one of them is a function in the text section.
types=$(nm -D --defined-only "$lib" | awk '{print $2}' | sort -u)
if [ "$types" != "T" ]; then
    echo "unexpected symbol types: $types"
    exit 1
fi
echo "exports: ok"
