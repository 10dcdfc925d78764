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

NVX_EXPORT int32_t D32NXProcess(EngineRequest *request);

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
