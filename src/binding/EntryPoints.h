// The fourteen entry points of one loaded host library, in the order they are looked up.
#pragma once

#include "dtl/dtl.h"

namespace VeskWrapper::binding {

struct EntryPoints {
    DTL_INIT_QMX_EX_FN dtlInit = nullptr;
    DTL_KELPO_GET_CHILDREN_FN dtlGetChildren = nullptr;
    DTL_UNINIT_FN dtlUninit = nullptr;
    DTL_CreateDtsaFromPathString_FN dtlCreateDtsaFromPath = nullptr;
    DTL_DestroyDtsa_FN dtlDestroyDtsa = nullptr;
    DTL_ASA_MSG_CB_FN dtlSendMessage = nullptr;
    DTL_KELPO_EXPLORE_PATH_FN dtlExplorePath = nullptr;
    DTL_DRIVER_LIST_EX_FN dtlGetDriverList = nullptr;
    DTL_SetDriverListEntryType_FN dtlSetDriverListEntry = nullptr;
    DTL_CreateTargetFromPathString_FN dtlCreateTargetFromPathString = nullptr;
    DTL_CreateDtsaFromTarget_FN dtlCreateDtsaFromTarget = nullptr;
    DTL_GetTargetName_FN dtlGetTargetSrvrName_S = nullptr;
    DTL_GetTargetName_FN dtlGetTargetDrvrName_S = nullptr;
    DTL_DestroyTarget_FN dtlDestroyTarget = nullptr;
};

}  // namespace VeskWrapper::binding
