/*
 * The C interface of the host communication library libdtl_torve (dtl_torve.dll on Windows):
 * its fourteen entry points (and an optional fifteenth), the records it exchanges with callers,
 * and its status codes. Shared by the library itself and by everything that loads it; nothing
 * else of the host library is visible to its callers.
 */
#ifndef DTL_DTL_H
#define DTL_DTL_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define DTL_CALL __stdcall
#else
#define DTL_CALL
#endif

/* Exported by the library itself; its callers load it by name, or link its import library. */
#if defined(_WIN32) && defined(DTL_BUILDING_LIBRARY)
#define DTL_EXPORT __declspec(dllexport)
#elif defined(_WIN32)
#define DTL_EXPORT
#else
#define DTL_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t DTL_RETVAL;

/* Status codes: the one table of the library's codes, their names and what they mean. Every
 * other list of them (the enumerators below, callers' words, the networks README) is derived
 * from it or checked against it. 0 is success; 0x400 | g carries the CIP general status g that
 * a device answered. 18, 0xFFFF, 0x1FFFF and 0x2FFFF are left free for the wrapper's own
 * codes: its wait time-out, two translated CIP connection failures, and a reply too short
 * for the fields it must hold.
 * X(code, name, meaning) */
#define DTL_STATUS_TABLE(X)                                                                    \
    X(0, DTL_SUCCESS, "success")                                                               \
    X(19, DTL_E_NOT_INITIALIZED,                                                               \
      "not initialised: before DTL_INIT_QMX_EX, after DTL_UNINIT or a failed initialisation, " \
      "a driver restarted, or a request made while the library was being uninitialised")       \
    X(24, DTL_E_RETRY, "retry: a scan is still running, ask again")                            \
    X(33, DTL_E_INVALID_ARGUMENT,                                                              \
      "invalid argument: a null pointer, a value out of range, malformed CIP path text, or a " \
      "handle that is not live")                                                               \
    X(34, DTL_E_UNKNOWN_PATH, "unknown path: no node, driver or device at that path")          \
    X(35, DTL_E_TIMEOUT, "time-out: the device did not answer within the request's time-out")  \
    X(36, DTL_E_CONNECTION_FAILED,                                                             \
      "connection failed: the route reaches no device, or the device refused the connection "  \
      "or session")                                                                            \
    X(37, DTL_E_PROTOCOL, "protocol error: the device's answer could not be understood")       \
    X(38, DTL_E_CANCELLED, "cancelled: the request was cancelled by DTL_UNINIT")               \
    X(39, DTL_E_BUFFER_TOO_SMALL,                                                              \
      "buffer too small: a buffer cannot hold the answer (what fits is written)")              \
    X(40, DTL_E_PATH_TOO_LONG,                                                                 \
      "path too long: a path of 1024 characters or more, or a route of more than 140 bytes")   \
    X(41, DTL_E_NO_MEMORY, "out of memory in the host library")                                \
    X(42, DTL_E_BAD_CONFIGURATION,                                                             \
      "bad configuration: DTL_INIT_QMX_EX found the configuration or a network file "          \
      "unusable (the reason on standard error and from DTL_GetInitFailure_s) and left the "    \
      "library uninitialised")                                                                 \
    X(43, DTL_E_INTERNAL, "internal failure: an unexpected failure inside the library")        \
    X(44, DTL_E_CONNECTION_LOST,                                                               \
      "connection lost: the connection to the device closed or failed while the request was "  \
      "in flight")                                                                             \
    X(0x400, DTL_E_CIP_BASE, "CIP error: the device answered CIP general status g (0x400 | g)")

#define DTL_STATUS_ENUMERATOR(code, name, meaning) name = code,
enum { DTL_STATUS_TABLE(DTL_STATUS_ENUMERATOR) };
#undef DTL_STATUS_ENUMERATOR

/* Limits of arguments. Longer paths are refused with DTL_E_PATH_TOO_LONG. */
#define DTL_MAX_PATH 1024         /* characters of a path text, its terminator included */
#define DTL_MAX_REQUEST_DATA 4096 /* request data bytes of DTL_ASA_MSG_CB */

/* Most records DTL_DRIVER_LIST_EX writes; callers size their buffer for at least this many. */
#define DTL_MAX_DRIVERS 64

/* Path kind of DTL_KELPO_EXPLORE_PATH. */
typedef enum { TORVAN_PATH_TYPE_BROWSE = 1 } TORVAN_PATH_TYPE;

/* DTL_SetDriverListEntryType: the entry type of dtldriver_ex records. */
#define DTL_DRIVER_ENTRY_TYPE_EX 2

/* Node type word values. UNANSWERED: a host configured by its own address (not as a member of
 * a range, which may well be silent) that did not answer the driver's last discovery; listed
 * among the driver's devices, named by its address, without identity or children, until a
 * discovery finds it. */
#define DTL_NODE_TYPE_WORKSTATION 1u
#define DTL_NODE_TYPE_DRIVER 2u
#define DTL_NODE_TYPE_DEVICE 3u
#define DTL_NODE_TYPE_PORT 4u
#define DTL_NODE_TYPE_UNANSWERED 5u

/* Node flag word bits. */
#define DTL_NODE_HAS_CHILDREN 0x1u
#define DTL_NODE_USER_CREATED 0x2u
#define DTL_NODE_INCOMING_PORT 0x4u

/* One node of the browse tree. Every text is malloc'd by the library (or null) and, like the
 * array itself, released by the receiver. 52 bytes on 32-bit targets. */
typedef struct _NodeInfo {
    uint32_t type;
    char* hardwareId;
    char* catalog;
    char* portLabel;
    char* displayName;
    char* address;
    char* privateAddress;
    char* path;
    uint32_t oid;
    uint32_t serialNumber;
    uint32_t reserved; /* never read by callers, never a pointer */
    char* icon;
    uint32_t flags;
} _NodeInfo;

/* Values of the driver record: the type of a SIM driver (an in-process simulated network), of
 * an ENIP driver (EtherNet/IP over TCP and UDP) and the network type of a CIP network over
 * Ethernet. */
#define DTL_DRIVER_TYPE_SIM 1
#define DTL_DRIVER_TYPE_ENIP 2
#define DTL_NETWORK_TYPE_ETHERNET_IP 2

/* One driver, as DTL_DRIVER_LIST_EX writes it with entry type 2. 128 bytes. */
typedef struct dtldriver_ex {
    uint16_t type;
    uint16_t reserved0;
    uint16_t mfgMask;
    uint16_t networkType;
    uint16_t driverId;
    uint8_t reserved1[18];
    char serverName[64];
    char driverName[16];
    char driverAlias[20];
} dtldriver_ex;

/* The address record behind an address handle: kind 110 holds a CIP route. 154 bytes. */
#define DTL_DTSA_KIND_CIP_ROUTE 110
#define DTL_DTSA_MAX_ROUTE 140
#pragma pack(push, 1)
typedef struct dtsa_type {
    uint32_t kind;
    uint8_t reserved[6];
    int32_t routeByteCount;
    uint8_t route[DTL_DTSA_MAX_ROUTE];
} dtsa_type;
#pragma pack(pop)

/* A resolved browse path; opaque to callers. */
typedef struct target target;

/* Completion of DTL_ASA_MSG_CB: the caller's 32-bit parameter and the completion status. */
typedef void(DTL_CALL* DTL_CIP_COMPLETION)(uint32_t param, uint32_t status);

/* Entry point signatures, as function pointer types for callers that bind by name. */
typedef DTL_RETVAL(DTL_CALL* DTL_INIT_QMX_EX_FN)(uint32_t reserved, uint32_t maxDrivers,
                                                 uint32_t options);
typedef DTL_RETVAL(DTL_CALL* DTL_KELPO_GET_CHILDREN_FN)(const char* path, uint32_t browse,
                                                        uint32_t timeout, uint32_t* count,
                                                        _NodeInfo** nodes);
typedef DTL_RETVAL(DTL_CALL* DTL_UNINIT_FN)(uint32_t reserved);
typedef dtsa_type*(DTL_CALL* DTL_CreateDtsaFromPathString_FN)(const char* path, uint32_t* error,
                                                              uint32_t flags);
typedef DTL_RETVAL(DTL_CALL* DTL_DestroyDtsa_FN)(dtsa_type* dtsa);
typedef DTL_RETVAL(DTL_CALL* DTL_ASA_MSG_CB_FN)(dtsa_type* dtsa, int32_t service,
                                                const uint8_t* ioi, const uint8_t* data,
                                                uint32_t dataLength, uint8_t* reply,
                                                uint32_t* replyLength, uint8_t* extStatus,
                                                uint32_t* extStatusLength, uint32_t timeout,
                                                DTL_CIP_COMPLETION completion, uint32_t param);
typedef DTL_RETVAL(DTL_CALL* DTL_KELPO_EXPLORE_PATH_FN)(uint32_t pathType, const char* path,
                                                        uint32_t timeout, uint32_t* result);
typedef DTL_RETVAL(DTL_CALL* DTL_DRIVER_LIST_EX_FN)(dtldriver_ex* drivers, uint32_t* count,
                                                    uint32_t timeout);
typedef DTL_RETVAL(DTL_CALL* DTL_SetDriverListEntryType_FN)(dtldriver_ex* drivers,
                                                            uint16_t entryType);
typedef target*(DTL_CALL* DTL_CreateTargetFromPathString_FN)(const char* path, uint32_t* error,
                                                             uint32_t flags);
typedef dtsa_type*(DTL_CALL* DTL_CreateDtsaFromTarget_FN)(target* tgt, uint32_t* error);
typedef DTL_RETVAL(DTL_CALL* DTL_GetTargetName_FN)(target* tgt, char* buffer, uint32_t capacity);
typedef DTL_RETVAL(DTL_CALL* DTL_DestroyTarget_FN)(target* tgt);
typedef DTL_RETVAL(DTL_CALL* DTL_GetInitFailure_s_FN)(char* buffer, uint32_t capacity);

/* The exports. Time-out values are milliseconds. Every entry point answers
 * DTL_E_NOT_INITIALIZED before DTL_INIT_QMX_EX has succeeded and after DTL_UNINIT, and
 * DTL_E_INVALID_ARGUMENT for a null pointer it needs, a value out of range, or a handle that
 * is not live (destroyed, created before the last DTL_UNINIT, or never created).
 *
 * Paths: a browse path ("WORKSTATION!SIM-1\10.10.0.5\Backplane\3"; "" is the root, the
 * workstation's name alone lists the drivers; without "WORKSTATION!", "SIM-1\10.10.0.5" or a
 * driver's name alone, it is this workstation's) or, where a route is wanted, CIP path text: a
 * driver name, "!", then blank-separated decimal route bytes ("SIM-1! 18 9 49 48 ..."). At
 * most DTL_MAX_PATH - 1 characters and DTL_DTSA_MAX_ROUTE route bytes.
 *
 * Diagnostics: the environment variable DTL_TORVE_LOG ("stderr", or a file to append to) turns
 * on a channel of lines that say why: internal failures with their message, connection and
 * discovery failures, initialisations and scripted restarts.
 *
 * DTL_INIT_QMX_EX: reads the configuration named by the environment variable DTL_TORVE_CONFIG
 *   (without it: one SIM driver "SIM-1" with the built-in plant network). maxDrivers caps the
 *   records DTL_DRIVER_LIST_EX writes (0 or above DTL_MAX_DRIVERS: DTL_MAX_DRIVERS); the other
 *   two values are reserved. Answers 0 when already initialised. DTL_E_BAD_CONFIGURATION for
 *   an unusable configuration, its reason given by DTL_GetInitFailure_s (below).
 * DTL_UNINIT: completes every pending request with DTL_E_CANCELLED on the calling thread and
 *   returns without waiting for a completion that is running on the library's thread.
 * DTL_KELPO_GET_CHILDREN: browse 1 scans within the time-out, 0 answers from what is known;
 *   DTL_E_RETRY while a scan runs. On 0 the array (null when count is 0) and its texts are
 *   malloc'd for the caller to free; on any other status *count is 0 and *nodes null.
 * DTL_KELPO_EXPLORE_PATH: *result is the number of nodes found below the path.
 * DTL_DRIVER_LIST_EX: the buffer must hold at least the maxDrivers of DTL_INIT_QMX_EX
 *   records; DTL_E_BUFFER_TOO_SMALL when more drivers exist (those that fit are written).
 * DTL_SetDriverListEntryType: only DTL_DRIVER_ENTRY_TYPE_EX.
 * DTL_CreateTargetFromPathString, DTL_CreateDtsaFromPathString, DTL_CreateDtsaFromTarget: on
 *   failure null and the status in *error; a null error pointer creates nothing. flags is
 *   reserved. A browse path of a port gives the route of the port's device. A browse path
 *   below a device must name a node of the driver's tree (DTL_E_UNKNOWN_PATH otherwise): an
 *   ENIP driver that has not found it yet discovers, or scans the device, first (DTL_E_RETRY
 *   when that has not ended within its discovery window and 5.25 s). CIP path text is a route
 *   as it stands.
 * DTL_GetTargetSrvrName_s, DTL_GetTargetDrvrName_s: DTL_E_BUFFER_TOO_SMALL (and an empty text
 *   when capacity allows one byte) when the name and its terminator do not fit.
 * DTL_DestroyTarget, DTL_DestroyDtsa: a handle from before DTL_UNINIT is released all the
 *   same, but answered DTL_E_INVALID_ARGUMENT (or DTL_E_NOT_INITIALIZED).
 * DTL_ASA_MSG_CB: copies the request and returns without waiting for a device; 0 means the
 *   completion function will run exactly once: on the calling thread before the call returns when
 *   the reply is due at once (a SIM device without a delay), else on the library's thread (or, for
 *   DTL_E_CANCELLED, on the thread calling DTL_UNINIT), after the reply data (without the Message
 *   Router header), the reply length word (bytes written, at most the capacity passed in), the
 *   extended-status area (additional status words, as many as fit) and its length word (bytes
 *   written, 0 when none) have been written. A non-zero return means no completion follows.
 *   Completion statuses: 0, 0x400 | CIP general status, DTL_E_TIMEOUT, DTL_E_CONNECTION_FAILED (the
 *   route reaches no device, or the device refused the connection or session),
 *   DTL_E_CONNECTION_LOST, DTL_E_PROTOCOL (an answer that does not add up), DTL_E_BUFFER_TOO_SMALL
 *   (the reply did not fit; what fits is written), DTL_E_CANCELLED. ioi is a size byte in words and
 *   that many words of request path; service 0 to 0x7F; dataLength at most DTL_MAX_REQUEST_DATA;
 *   data may be null when dataLength is 0; extStatus and extStatusLength may be null when no
 *   extended status is wanted. */
DTL_EXPORT DTL_RETVAL DTL_CALL DTL_INIT_QMX_EX(uint32_t reserved, uint32_t maxDrivers,
                                               uint32_t options);
DTL_EXPORT DTL_RETVAL DTL_CALL DTL_KELPO_GET_CHILDREN(const char* path, uint32_t browse,
                                                      uint32_t timeout, uint32_t* count,
                                                      _NodeInfo** nodes);
DTL_EXPORT DTL_RETVAL DTL_CALL DTL_UNINIT(uint32_t reserved);
DTL_EXPORT dtsa_type* DTL_CALL DTL_CreateDtsaFromPathString(const char* path, uint32_t* error,
                                                            uint32_t flags);
DTL_EXPORT DTL_RETVAL DTL_CALL DTL_DestroyDtsa(dtsa_type* dtsa);
DTL_EXPORT DTL_RETVAL DTL_CALL DTL_ASA_MSG_CB(dtsa_type* dtsa, int32_t service, const uint8_t* ioi,
                                              const uint8_t* data, uint32_t dataLength,
                                              uint8_t* reply, uint32_t* replyLength,
                                              uint8_t* extStatus, uint32_t* extStatusLength,
                                              uint32_t timeout, DTL_CIP_COMPLETION completion,
                                              uint32_t param);
DTL_EXPORT DTL_RETVAL DTL_CALL DTL_KELPO_EXPLORE_PATH(uint32_t pathType, const char* path,
                                                      uint32_t timeout, uint32_t* result);
DTL_EXPORT DTL_RETVAL DTL_CALL DTL_DRIVER_LIST_EX(dtldriver_ex* drivers, uint32_t* count,
                                                  uint32_t timeout);
DTL_EXPORT DTL_RETVAL DTL_CALL DTL_SetDriverListEntryType(dtldriver_ex* drivers,
                                                          uint16_t entryType);
DTL_EXPORT target* DTL_CALL DTL_CreateTargetFromPathString(const char* path, uint32_t* error,
                                                           uint32_t flags);
DTL_EXPORT dtsa_type* DTL_CALL DTL_CreateDtsaFromTarget(target* tgt, uint32_t* error);
DTL_EXPORT DTL_RETVAL DTL_CALL DTL_GetTargetSrvrName_s(target* tgt, char* buffer,
                                                       uint32_t capacity);
DTL_EXPORT DTL_RETVAL DTL_CALL DTL_GetTargetDrvrName_s(target* tgt, char* buffer,
                                                       uint32_t capacity);
DTL_EXPORT DTL_RETVAL DTL_CALL DTL_DestroyTarget(target* tgt);

/* Not one of the fourteen entry points, and no other entry point depends on it: a caller that
 * wants to know why initialisation failed looks it up by name and does without it when it is
 * absent (another host library).
 * DTL_GetInitFailure_s: why the last DTL_INIT_QMX_EX failed. Returns that call's status (0 when
 * it succeeded, or before any call) and writes its reason into buffer, terminated, shortened to
 * capacity - 1 bytes where a UTF-8 character begins (an empty text when there is none). For
 * DTL_E_BAD_CONFIGURATION the reason is "<file>: <field>: <problem>", the file being the
 * configuration that DTL_TORVE_CONFIG names or one of its network files; it is also written
 * on standard error, once for as long as the same reason repeats. Answers whether or not the
 * library is initialised; DTL_E_INVALID_ARGUMENT for a null buffer with a non-zero capacity
 * (a null buffer with capacity 0 asks for the status alone). */
DTL_EXPORT DTL_RETVAL DTL_CALL DTL_GetInitFailure_s(char* buffer, uint32_t capacity);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* Layouts that callers read byte by byte. */
#ifdef __cplusplus
#define DTL_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define DTL_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
DTL_STATIC_ASSERT(sizeof(dtldriver_ex) == 128, "dtldriver_ex is 128 bytes");
DTL_STATIC_ASSERT(offsetof(dtldriver_ex, driverId) == 8, "driver id at 8");
DTL_STATIC_ASSERT(offsetof(dtldriver_ex, serverName) == 28, "server name at 28");
DTL_STATIC_ASSERT(offsetof(dtldriver_ex, driverName) == 92, "driver name at 92");
DTL_STATIC_ASSERT(offsetof(dtldriver_ex, driverAlias) == 108, "driver alias at 108");
DTL_STATIC_ASSERT(sizeof(dtsa_type) == 154, "the address record is 154 bytes");
DTL_STATIC_ASSERT(offsetof(dtsa_type, routeByteCount) == 10, "route byte count at 10");
DTL_STATIC_ASSERT(offsetof(dtsa_type, route) == 14, "route bytes at 14");
#if UINTPTR_MAX == 0xFFFFFFFFu
DTL_STATIC_ASSERT(sizeof(_NodeInfo) == 52, "_NodeInfo is 52 bytes on 32-bit targets");
DTL_STATIC_ASSERT(offsetof(_NodeInfo, path) == 28, "node path at 28");
DTL_STATIC_ASSERT(offsetof(_NodeInfo, oid) == 32, "node OID at 32");
DTL_STATIC_ASSERT(offsetof(_NodeInfo, icon) == 44, "node icon at 44");
DTL_STATIC_ASSERT(offsetof(_NodeInfo, flags) == 48, "node flags at 48");
#endif

#endif /* DTL_DTL_H */
