/* The dial-up line service libnvxtapi.so: fifteen line functions that place a
 * data call through a Hayes-compatible modem on a serial device. The engine
 * loads the library by name at first use and looks each function up by its
 * name, so the names and the argument order below are the contract.
 *
 * Model: lineInitialize makes a line application and counts the line devices
 * (one per modem named by the modem configuration files "*~mdm.cfg" of the
 * current directory); lineOpenA opens a line; lineMakeCallA dials; events
 * (replies to asynchronous requests, call states) reach the application's
 * callback from a thread of the service, never from inside a line function.
 * Asynchronous functions return a request id above 0, or an error below 0.
 *
 * Device configuration (class "comm/datamodem"): text lines. A line without
 * "=" names the serial device (a path, or COMn which is $NVX_COMn when set,
 * else /dev/ttyS(n-1)); "baud=N" (9600), "init=AT..." ("ATE0V1"),
 * "command_ms=N" (5000: the wait for a command's answer), "answer_ms=N"
 * (60000: the wait for the far end to answer), "guard_ms=N" (1000: the
 * modem's guard time of the escape to command mode; the quiet kept around
 * "+++" is a quarter more, at least 250 ms more). A drop the modem does not
 * confirm replies LINEERR_OPERATIONFAILED and leaves the call out of the
 * idle state; such a call can still be deallocated. */
#ifndef NVX_TAPI_NVXTAPI_H
#define NVX_TAPI_NVXTAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NVX_TAPI_EXPORT __attribute__((visibility("default")))

/* Version 1.4 is the one the engine negotiates; the service offers 1.4 to 2.0. */
#define NVXTAPI_VERSION_1_4 0x00010004u
#define NVXTAPI_VERSION_HIGHEST 0x00020000u

/* Errors (negative as int32_t). */
#define LINEERR_ALLOCATED 0x80000001u
#define LINEERR_BADDEVICEID 0x80000002u
#define LINEERR_CALLUNAVAIL 0x80000005u
#define LINEERR_INCOMPATIBLEAPIVERSION 0x8000000Cu
#define LINEERR_INIFILECORRUPT 0x8000000Eu
#define LINEERR_INVALADDRESS 0x80000011u
#define LINEERR_INVALAPPHANDLE 0x80000014u
#define LINEERR_INVALCALLHANDLE 0x80000018u
#define LINEERR_INVALCALLSTATE 0x8000001Cu
#define LINEERR_INVALIDCARD 0x8000001Du
#define LINEERR_INVALDEVICECLASS 0x80000022u
#define LINEERR_INVALLINEHANDLE 0x8000002Bu
#define LINEERR_INVALLOCATION 0x8000002Cu
#define LINEERR_INVALPOINTER 0x80000035u
#define LINEERR_NODRIVER 0x80000043u
#define LINEERR_NOMEM 0x80000044u
#define LINEERR_NOMULTIPLEINSTANCE 0x80000045u
#define LINEERR_OPERATIONFAILED 0x80000048u
#define LINEERR_OPERATIONUNAVAIL 0x80000049u
#define LINEERR_RESOURCEUNAVAIL 0x8000004Bu
#define LINEERR_STRUCTURETOOSMALL 0x8000004Du
#define LINEERR_REINIT 0x80000052u

/* Messages to the callback. */
#define LINE_CALLSTATE 2u
#define LINE_CLOSE 3u
#define LINE_LINEDEVSTATE 8u
#define LINE_REPLY 12u
#define LINE_CREATE 19u

/* Call states. */
#define LINECALLSTATE_IDLE 0x1u
#define LINECALLSTATE_DIALTONE 0x8u
#define LINECALLSTATE_DIALING 0x10u
#define LINECALLSTATE_RINGBACK 0x20u
#define LINECALLSTATE_BUSY 0x40u
#define LINECALLSTATE_SPECIALINFO 0x80u
#define LINECALLSTATE_CONNECTED 0x100u
#define LINECALLSTATE_PROCEEDING 0x200u
#define LINECALLSTATE_DISCONNECTED 0x4000u

/* Reasons that go with LINECALLSTATE_DISCONNECTED. */
#define LINEDISCONNECTMODE_NORMAL 0x1u
#define LINEDISCONNECTMODE_UNKNOWN 0x2u
#define LINEDISCONNECTMODE_REJECT 0x4u
#define LINEDISCONNECTMODE_PICKUP 0x8u
#define LINEDISCONNECTMODE_FORWARDED 0x10u
#define LINEDISCONNECTMODE_BUSY 0x20u
#define LINEDISCONNECTMODE_NOANSWER 0x40u
#define LINEDISCONNECTMODE_BADADDRESS 0x80u
#define LINEDISCONNECTMODE_UNREACHABLE 0x100u
#define LINEDISCONNECTMODE_CONGESTION 0x200u
#define LINEDISCONNECTMODE_INCOMPATIBLE 0x400u
#define LINEDISCONNECTMODE_UNAVAIL 0x800u
#define LINEDISCONNECTMODE_NODIALTONE 0x1000u

/* Line device states (LINE_LINEDEVSTATE). */
#define LINEDEVSTATE_DISCONNECTED 0x8u
#define LINEDEVSTATE_REINIT 0x40000u
#define LINEDEVSTATE_OUTOFSERVICE 0x80u
#define LINEDEVSTATE_MAINTENANCE 0x100u
#define LINEDEVSTATE_REMOVED 0x1000000u

/* Call privileges (third parameter of LINE_CALLSTATE). */
#define LINECALLPRIVILEGE_NONE 0x1u
#define LINECALLPRIVILEGE_MONITOR 0x2u
#define LINECALLPRIVILEGE_OWNER 0x4u

#define LINEMEDIAMODE_DATAMODEM 0x10u
#define LINEBEARERMODE_VOICE 0x1u
#define LINECALLPARAMFLAGS_IDLE 0x2u
#define LINEADDRESSMODE_ADDRESSID 0x1u
#define LINEADDRFEATURE_MAKECALL 0x2u
#define LINECALLSELECT_CALL 0x4u
#define STRINGFORMAT_ASCII 1u
#define STRINGFORMAT_BINARY 4u

/* Variable-size records: the caller sets dwTotalSize to the size of its
 * buffer; the service fills what fits and sets dwNeededSize to what the whole
 * answer needs (a caller grows the buffer and asks again when it is larger). */
typedef struct NvxVarString {
    uint32_t dwTotalSize;
    uint32_t dwNeededSize;
    uint32_t dwUsedSize;
    uint32_t dwStringFormat;
    uint32_t dwStringSize;
    uint32_t dwStringOffset;
} NvxVarString;

typedef struct NvxLineDevCaps {
    uint32_t dwTotalSize;
    uint32_t dwNeededSize;
    uint32_t dwUsedSize;
    uint32_t dwLineNameSize;   /* with its terminating zero */
    uint32_t dwLineNameOffset; /* from the start of the record */
    uint32_t dwStringFormat;
    uint32_t dwNumAddresses;
    uint32_t dwBearerModes;
    uint32_t dwMediaModes;
    uint32_t dwMaxRate;
} NvxLineDevCaps;

typedef struct NvxLineAddressStatus {
    uint32_t dwTotalSize;
    uint32_t dwNeededSize;
    uint32_t dwUsedSize;
    uint32_t dwNumInUse;
    uint32_t dwNumActiveCalls;
    uint32_t dwAddressFeatures;
} NvxLineAddressStatus;

typedef struct NvxLineCallStatus {
    uint32_t dwTotalSize;
    uint32_t dwNeededSize;
    uint32_t dwUsedSize;
    uint32_t dwCallState;
    uint32_t dwCallStateMode;
    uint32_t dwCallPrivilege;
} NvxLineCallStatus;

/* Call parameters: a fixed part of 176 bytes, then the variable parts at the
 * offsets given (each offset from the start of the record). */
typedef struct NvxLineCallParams {
    uint32_t dwTotalSize;
    uint32_t dwBearerMode;
    uint32_t dwMinRate;
    uint32_t dwMaxRate;
    uint32_t dwMediaMode;
    uint32_t dwCallParamFlags;
    uint32_t dwAddressMode;
    uint32_t dwAddressID;
    uint32_t dwOrigAddressSize;
    uint32_t dwOrigAddressOffset;
    uint32_t dwDisplayableAddressSize;
    uint32_t dwDisplayableAddressOffset;
    uint32_t dwReserved[32];
} NvxLineCallParams;

typedef struct NvxLineExtensionId {
    uint32_t dwExtensionID0;
    uint32_t dwExtensionID1;
    uint32_t dwExtensionID2;
    uint32_t dwExtensionID3;
} NvxLineExtensionId;

typedef void (*NvxLineCallback)(uint32_t hDevice, uint32_t dwMessage, uintptr_t dwInstance,
                                uintptr_t dwParam1, uintptr_t dwParam2, uintptr_t dwParam3);

NVX_TAPI_EXPORT int32_t lineInitialize(uint32_t* lphLineApp, void* hInstance,
                                       NvxLineCallback callback, const char* appName,
                                       uint32_t* lpdwNumDevs);
NVX_TAPI_EXPORT int32_t lineShutdown(uint32_t hLineApp);
NVX_TAPI_EXPORT int32_t lineNegotiateAPIVersion(uint32_t hLineApp, uint32_t deviceId,
                                                uint32_t apiLowVersion, uint32_t apiHighVersion,
                                                uint32_t* lpdwApiVersion,
                                                NvxLineExtensionId* lpExtensionId);
NVX_TAPI_EXPORT int32_t lineGetDevCapsA(uint32_t hLineApp, uint32_t deviceId, uint32_t apiVersion,
                                        uint32_t extVersion, NvxLineDevCaps* lpLineDevCaps);
NVX_TAPI_EXPORT int32_t lineGetDevConfigA(uint32_t deviceId, NvxVarString* lpDeviceConfig,
                                          const char* deviceClass);
NVX_TAPI_EXPORT int32_t lineSetDevConfigA(uint32_t deviceId, const void* lpDeviceConfig,
                                          uint32_t size, const char* deviceClass);
NVX_TAPI_EXPORT int32_t lineOpenA(uint32_t hLineApp, uint32_t deviceId, uint32_t* lphLine,
                                  uint32_t apiVersion, uint32_t extVersion,
                                  uintptr_t callbackInstance, uint32_t privileges,
                                  uint32_t mediaModes, const NvxLineCallParams* callParams);
NVX_TAPI_EXPORT int32_t lineClose(uint32_t hLine);
NVX_TAPI_EXPORT int32_t lineSetStatusMessages(uint32_t hLine, uint32_t lineStates,
                                              uint32_t addressStates);
NVX_TAPI_EXPORT int32_t lineGetAddressStatusA(uint32_t hLine, uint32_t addressId,
                                              NvxLineAddressStatus* lpAddressStatus);
NVX_TAPI_EXPORT int32_t lineMakeCallA(uint32_t hLine, uint32_t* lphCall, const char* destAddress,
                                      uint32_t countryCode, const NvxLineCallParams* callParams);
/* Class "comm/datamodem" with LINECALLSELECT_CALL: the string part holds an
 * int32_t file descriptor of the call's data line (a duplicate the caller
 * closes) followed by the device name. */
NVX_TAPI_EXPORT int32_t lineGetIDA(uint32_t hLine, uint32_t addressId, uint32_t hCall,
                                   uint32_t select, NvxVarString* lpDeviceId,
                                   const char* deviceClass);
NVX_TAPI_EXPORT int32_t lineDrop(uint32_t hCall, const char* userUserInfo, uint32_t size);
NVX_TAPI_EXPORT int32_t lineDeallocateCall(uint32_t hCall);
NVX_TAPI_EXPORT int32_t lineGetCallStatus(uint32_t hCall, NvxLineCallStatus* lpCallStatus);

#ifdef __cplusplus
}
#endif

#endif /* NVX_TAPI_NVXTAPI_H */
