// The host library's file name and the export names of its fourteen entry points, in the
// order in which they are looked up.
#pragma once

namespace VeskWrapper::binding {

inline constexpr char16_t kHostLibraryFileName[] = u"dtl_torve.dll";

inline constexpr const char* kEntryPointNames[] = {
    "DTL_INIT_QMX_EX",
    "DTL_KELPO_GET_CHILDREN",
    "DTL_UNINIT",
    "DTL_CreateDtsaFromPathString",
    "DTL_DestroyDtsa",
    "DTL_ASA_MSG_CB",
    "DTL_KELPO_EXPLORE_PATH",
    "DTL_DRIVER_LIST_EX",
    "DTL_SetDriverListEntryType",
    "DTL_CreateTargetFromPathString",
    "DTL_CreateDtsaFromTarget",
    "DTL_GetTargetSrvrName_s",
    "DTL_GetTargetDrvrName_s",
    "DTL_DestroyTarget",
};

// Not an entry point: the optional export of why DTL_INIT_QMX_EX failed, looked up only for
// the text of LastLoadFailure.
inline constexpr const char kInitFailureName[] = "DTL_GetInitFailure_s";

// The two fixed values DTL_INIT_QMX_EX receives after its leading 0.
inline constexpr unsigned kInitMaxDrivers = 64;
inline constexpr unsigned kInitOptions = 0;

}  // namespace VeskWrapper::binding
