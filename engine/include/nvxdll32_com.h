/* Serial-port exports of the engine (declared with nvxdll32.h). Every
 * argument is passed by pointer; each function works on the active port. */
#ifndef NVXDLL32_COM_H
#define NVXDLL32_COM_H

#ifndef NVX_EXPORT
#define NVX_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opens and configures the active port. device: characters from the fourth
 * on give the I/O base address in decimal (1016 COM1, 760 COM2, 1000 COM3...).
 * *result: 0 ok, -1 the port could not be opened, 1 the settings were
 * refused. Returns 1. */
NVX_EXPORT int ComOpen(int *unused, int *baud, const char *parity, int *result, const char *device);
/* Drops DTR and RTS and closes the active port. Returns 1. */
NVX_EXPORT int ComClose(void);
/* Reads what is waiting, at most count bytes, without waiting: 1 success. */
NVX_EXPORT int ComReadFile(char *buffer, int count, unsigned *countRead);
/* Writes count bytes: 1 success, 0 failure. */
NVX_EXPORT int ComWriteFile(const char *buffer, int count, unsigned *countWritten);
/* Makes the port active; returns its argument. */
NVX_EXPORT int *ComSetActivePort(int *port);
/* 1 when a character is waiting. */
NVX_EXPORT int ComLOCInt(void);
/* 1 when no character is waiting. */
NVX_EXPORT int ComEOFInt(void);
/* Carrier detect: 1 on, 0 off. */
NVX_EXPORT int ComCarrierInt(void);
/* Raises (nonzero) or drops (zero) DTR and RTS. Returns 1. */
NVX_EXPORT int ComDataTerminalReady(int *on);
/* Discards what has been received. Returns 1. */
NVX_EXPORT int ComFlushBuffer(void);

#ifdef __cplusplus
}
#endif

#endif /* NVXDLL32_COM_H */
