#!/bin/sh
# Checks dtl_torve.dll given as $1 with the MinGW objdump $2: exactly the fourteen entry points
# and the optional DTL_GetInitFailure_s are exported, by their undecorated names, and no MinGW
# runtime DLL is imported.
set -eu
library=$1
objdump=$2
expected="DTL_ASA_MSG_CB DTL_CreateDtsaFromPathString DTL_CreateDtsaFromTarget
DTL_CreateTargetFromPathString DTL_DRIVER_LIST_EX DTL_DestroyDtsa DTL_DestroyTarget
DTL_GetInitFailure_s DTL_GetTargetDrvrName_s DTL_GetTargetSrvrName_s DTL_INIT_QMX_EX DTL_KELPO_EXPLORE_PATH
DTL_KELPO_GET_CHILDREN DTL_SetDriverListEntryType DTL_UNINIT"
headers=$("$objdump" -p "$library")
# The name pointer table: one "[ n] name" line per export.
exported=$(echo "$headers" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
           sed -n 's/^[[:space:]]*\[ *[0-9]*\] \(.*\)$/\1/p' | LC_ALL=C sort)
wanted=$(echo $expected | tr ' ' '\n' | LC_ALL=C sort)
if [ "$exported" != "$wanted" ]; then
    echo "exported names differ from the fourteen entry points and DTL_GetInitFailure_s:" >&2
    echo "$exported" >&2
    exit 1
fi
runtime=$(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | grep -i -E 'libstdc|libgcc|winpthread' || true)
if [ -n "$runtime" ]; then
    echo "imports a MinGW runtime DLL: $runtime" >&2
    exit 1
fi
