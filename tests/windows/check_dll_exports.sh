#!/bin/sh
# The DLL's export table lists the functions of its names file (made from its .def file by
# cmake/Exports.cmake) under their plain names with ordinals 1 to n in name order, and nothing
# else; the DLL imports only Windows system DLLs; the import library offers the same functions.
#   check_dll_exports.sh <objdump> <DLL> <import library> <names file>
set -eu
export LC_ALL=C
objdump="$1"
dll="$2"
implib="$3"
expected=$(sort "$4")
count=$(echo "$expected" | wc -l)
fail() {
    echo "$*"
    exit 1
}

"$objdump" -f "$dll" | grep -q "file format pei-i386" || fail "not a 32-bit x86 PE image: $dll"
headers=$("$objdump" -p "$dll")

# Names, in the order of the name table
names=$(echo "$headers" | awk '/^\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
                                on && /^\t\[ *[0-9]+\] / { print $NF; next }
                                on { exit }')
[ "$names" = "$expected" ] || fail "exported names differ from the functions of $4:
$names"

# n addresses from ordinal base 1, n names
field() { echo "$headers" | awk -v key="$1" 'index($0, key) == 1 { print $NF; exit }'; }
[ "$(field "Ordinal Base")" = 1 ] || fail "ordinal base is not 1"
entries=$(printf '%08x' "$count")
[ "$(echo "$headers" | awk '/Export Address Table[ \t]+[0-9a-f]+$/ { print $NF; exit }')" = "$entries" ] ||
    fail "the export address table does not hold $count entries"
[ "$(echo "$headers" | awk '/\[Name Pointer\/Ordinal\] Table[ \t]+[0-9a-f]+$/ { print $NF; exit }')" = "$entries" ] ||
    fail "the name table does not hold $count entries"

# The ordinal table maps the i-th name to address slot i, that is ordinal i + 1
base=$(field "ImageBase")
table=$(echo "$headers" | awk '/^\tOrdinal Table[ \t]/ { print $NF; exit }')
offset=$("$objdump" -h "$dll" | awk -v rva="$table" -v base="$base" '
    function hex(s,   i, v) { v = 0; s = tolower(s)
        for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
        return v }
    $1 ~ /^[0-9]+$/ && NF >= 6 { vma = hex($4); size = hex($3); at = hex(base) + hex(rva)
        if (at >= vma && at < vma + size) { print hex($6) + at - vma; exit } }')
[ -n "$offset" ] || fail "the ordinal table lies in no section"
slots=$(od -An -tu2 -j "$offset" -N $((2 * count)) "$dll" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//')
wanted=$(seq -s ' ' 0 $((count - 1)))
[ "$slots" = "$wanted" ] || fail "names map to ordinal slots $slots, not $wanted"

# Imports: Windows system DLLs only (no mingw runtime, no libxml2 DLL)
imports=$(echo "$headers" | awk '/DLL Name:/ { print $3 }' | sort -u)
[ -n "$imports" ] || fail "no imports found"
for name in $imports; do
    case $(echo "$name" | tr 'A-Z' 'a-z') in
    kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | ws2_32.dll | ntdll.dll) ;;
    *) fail "imports a DLL that is not part of Windows: $name" ;;
    esac
done

# The import library: the same functions, plain C names
symbols=$("$objdump" -t "$implib" | awk '$NF ~ /^__imp__/ { sub(/^__imp__/, "", $NF); print $NF }' |
    sort -u)
[ "$symbols" = "$expected" ] || fail "the import library offers:
$symbols"

echo "exports of $(basename "$dll"): $count functions, ordinals 1 to $count; imports:" $imports
