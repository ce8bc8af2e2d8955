#!/bin/sh
# The DLL's export table lists the six functions under their plain names with ordinals 1 to 6
# in name order, and nothing else; the DLL imports only Windows system DLLs; the import
# library offers the same six functions.
#   check_dll_exports.sh <objdump> <QZPointCloudLib.dll> <QZPointCloudLib.lib>
set -eu
objdump="$1"
dll="$2"
implib="$3"
expected="QZCreateCloud
QZDestroyCloud
QZGetFilteredPointValue
QZGetNearestPointValue
QZGetPointValueSize
QZIsValidCloud"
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
[ "$names" = "$expected" ] || fail "exported names differ from the six functions:
$names"

# Six addresses from ordinal base 1, six names
field() { echo "$headers" | awk -v key="$1" 'index($0, key) == 1 { print $NF; exit }'; }
[ "$(field "Ordinal Base")" = 1 ] || fail "ordinal base is not 1"
[ "$(echo "$headers" | awk '/Export Address Table[ \t]+[0-9a-f]+$/ { print $NF; exit }')" = 00000006 ] ||
    fail "the export address table does not hold six entries"
[ "$(echo "$headers" | awk '/\[Name Pointer\/Ordinal\] Table[ \t]+[0-9a-f]+$/ { print $NF; exit }')" = 00000006 ] ||
    fail "the name table does not hold six entries"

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
slots=$(od -An -tu2 -j "$offset" -N 12 "$dll" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//')
[ "$slots" = "0 1 2 3 4 5" ] || fail "names map to ordinal slots $slots, not 0 1 2 3 4 5"

# Imports: Windows system DLLs only (no mingw runtime, no libxml2 DLL)
imports=$(echo "$headers" | awk '/DLL Name:/ { print $3 }' | sort -u)
[ -n "$imports" ] || fail "no imports found"
for name in $imports; do
    case $(echo "$name" | tr 'A-Z' 'a-z') in
    kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | ws2_32.dll | ntdll.dll) ;;
    *) fail "imports a DLL that is not part of Windows: $name" ;;
    esac
done

# The import library: the same six functions, plain C names
symbols=$("$objdump" -t "$implib" | awk '$NF ~ /^__imp__/ { sub(/^__imp__/, "", $NF); print $NF }' |
    sort -u)
[ "$symbols" = "$expected" ] || fail "the import library offers:
$symbols"

echo "exports: the six functions, ordinals 1 to 6; imports:" $imports
