#!/bin/sh
# Checks the dynamic symbols and flags of the host library given as $1.
set -eu
library=$1
expected="DTL_ASA_MSG_CB DTL_CreateDtsaFromPathString DTL_CreateDtsaFromTarget
DTL_CreateTargetFromPathString DTL_DRIVER_LIST_EX DTL_DestroyDtsa DTL_DestroyTarget
DTL_GetInitFailure_s DTL_GetTargetDrvrName_s DTL_GetTargetSrvrName_s DTL_INIT_QMX_EX DTL_KELPO_EXPLORE_PATH
DTL_KELPO_GET_CHILDREN DTL_SetDriverListEntryType DTL_UNINIT"
exported=$(nm -D --defined-only "$library" | awk '$2 ~ /^[TtWwDdBbVviu]$/ {print $3}' | LC_ALL=C sort)
wanted=$(echo $expected | tr ' ' '\n' | LC_ALL=C sort)
if [ "$exported" != "$wanted" ]; then
    echo "exported symbols differ from the fourteen entry points and DTL_GetInitFailure_s:" >&2
    echo "$exported" >&2
    exit 1
fi
readelf -d "$library" | grep -q 'Flags:.*NODELETE' || { echo "not linked with -z nodelete" >&2; exit 1; }
