/* Public interface of the Norvalex transaction engine, libnvxdll32.so.
 * Plain C, so that any caller can use it. */
#ifndef NVXDLL32_H
#define NVXDLL32_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NVX_EXPORT __attribute__((visibility("default")))

/* One request to the engine. The record and both texts belong to the caller. */
typedef struct EngineRequest {
    uint16_t reserved0;
    uint16_t requestLength;   /* informational; the engine reads up to the NUL */
    const char *request;      /* NUL-terminated request line */
    uint16_t answerCapacity;  /* size of answerBuffer in bytes */
    uint16_t reserved1;
    char *answerBuffer;       /* caller's buffer; NULL asks the engine to allocate */
    uint32_t userValue;       /* ignored */
    uint32_t notifyMode;      /* 0 callback, 1 window message, 2 window text */
    void *notifyTarget;       /* the callback (mode 0) or the notification target id */
    uint16_t resultWord1;
    uint16_t resultWord2;
    void *resultBlock;
} EngineRequest;

/* Status callback of notify mode 0: receives each status text. */
typedef int (*NvxStatusCallback)(const char *text);

/* Runs one request. Result: 0 done, or refused because another request is
 * running (the refused record then gets the answer "NEngine busy", unless it
 * is the running request's own record); 1 initialisation failed or invalid
 * serial port name; -1 fatal error (the answer is "NINVALID", now and for
 * every later request). When answerBuffer is NULL the engine allocates the
 * answer, stores its address in answerBuffer and its size in answerCapacity;
 * the caller releases it with NXSFreeResult. */
NVX_EXPORT int32_t D32NXProcess(EngineRequest *request);

/* Code 104: D32NXProcess(argument); code 106: argument points to a structure
 * whose first member is the address of a text, written to the engine log;
 * other codes do nothing. Returns the result of 104, else 0. */
NVX_EXPORT int32_t D32Callback(void *argument, unsigned long code);

/* Available physical memory in bytes; sets the last error to 0. */
NVX_EXPORT uint64_t D32GetFreeSpace(void);

/* Asks the running request to stop at its next wait (from a status callback
 * or another thread). */
NVX_EXPORT void D32NXCancel(void);

/* Releases an answer that the engine allocated for a record without an
 * answer buffer: 0 when released, -28 (nothing released) for any address the
 * engine did not allocate or already released. */
NVX_EXPORT int32_t NXSFreeResult(void *block);

/* The shared-open service does not exist on this platform: always -1. */
NVX_EXPORT int32_t SharedOpen(const char *name, int a, int b, int c);

/* The calling thread's last error after a call, e.g. 0xE0000001 after a
 * failed initialisation. */
#define NVX_ERROR_INIT_FAILED 0xE0000001u
NVX_EXPORT uint32_t NvxGetLastError(void);

/* Notification targets of modes 1 and 2. A graphical caller registers one
 * handler; the engine calls it synchronously, on the request's thread, with
 * the request's notifyTarget, the mode (1: a status, error or progress event
 * carrying a text; 2: the target's text is replaced by the text and it is
 * repainted) and the text. Without a handler, modes 1 and 2 notify nobody. */
enum NvxNotifyEvent { NVX_STATUS_EVENT = 1, NVX_ERROR_EVENT = 2, NVX_PROGRESS_EVENT = 3 };
typedef void (*NvxNotifyHandler)(void *target, uint32_t mode, uint32_t event, const char *text);
NVX_EXPORT void NvxRegisterNotifyHandler(NvxNotifyHandler handler);

#ifdef __cplusplus
}
#endif

#include "nvxdll32_com.h"

#endif /* NVXDLL32_H */
