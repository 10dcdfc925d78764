/* The PIN-pad library: sessions with a serial PIN pad and its card reader
 * (swipes, master-key selection, PIN entry) and ten plain serial-port
 * functions. Every export is a C function under its plain name.
 *
 * Threads. The library polls its open session for card swipes every 500 ms
 * on a thread of its own, started when the library is loaded and stopped
 * and joined when it is unloaded. The swipe callback is called on that
 * thread, never on the caller's; it may call any export, including
 * nvxSerDevEndSession for its own session. Exports and the poll pass never
 * run at the same time: each export waits for a running pass to end, and a
 * pass waits for a running export.
 *
 * There is no 16-bit device path on this platform: every port operation
 * runs here, on the terminal driver. */
#ifndef NVXAPI_H
#define NVXAPI_H

#ifndef NVXAPI_EXPORT
#define NVXAPI_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Called with the session id and the swipe text, which is valid only during
 * the call (the library wipes it afterwards). */
typedef void (*SwipeCallback)(int session, const char *text);

/* Return codes of the session functions. */
#define NVXAPI_OK 1
#define NVXAPI_FAILED (-1)
#define NVXAPI_NO_SESSION (-2)
#define NVXAPI_BAD_ARGUMENT (-4)
#define NVXAPI_CANCELLED (-5)
#define NVXAPI_NO_ANSWER (-6)
#define NVXAPI_PORT_REFUSED (-7)
#define NVXAPI_START_NO_ANSWER (-8)
#define NVXAPI_BAD_DEVICE_TYPE (-9)
#define NVXAPI_NO_CALLBACK (-10)
#define NVXAPI_BAD_OPTION (-11)
#define NVXAPI_NOT_FOR_TYPE (-12)
#define NVXAPI_KEY_REFUSED (-13)

/* Opens the port ("COMn" maps to $NVX_COMn, else /dev/ttyS(n-1); a name
 * with "/" is a path) and starts the device. deviceType 1: a pad speaking
 * the packet protocol, its port forced to 1200 baud, 7 data bits, even
 * parity checked, 1 stop bit, DTR and RTS on, no flow control; option 1..5
 * is its start-up option. deviceType 2: a reader that is only listened to.
 * Returns the session id (> 0) or -7 (port refused or in use), -8 (no
 * answer), -9 (type), -11 (option), -1. A begin while a session is open
 * returns -7 and leaves that session as it was. */
NVXAPI_EXPORT int nvxSerDevBeginSession(const char *port, int deviceType, int option);
/* Switches the reader off, closes the port: 1, or -2 for no such session. */
NVXAPI_EXPORT int nvxSerDevEndSession(int session);
/* Registers the swipe callback (NULL unregisters): 1 or -2. */
NVXAPI_EXPORT int nvxSerDevCallbackIs(int session, SwipeCallback callback);
/* Switches the card reader on: 1, -2, -10 (no callback), -1 (no ACK). */
NVXAPI_EXPORT int nvxSerDevActivateCardSwipe(int session);
/* Switches the card reader off: 1, -2, -1 (no ACK). */
NVXAPI_EXPORT int nvxSerDevDeactivateCardSwipe(int session);
/* Selects master key 0..9: 1, -2, -12 (type 2), -4 (index), -13 (the pad
 * refused the key), -1. */
NVXAPI_EXPORT int nvxSerDevSelectMasterKey(int session, int keyIndex);
/* Asks the pad for the customer's PIN. keyMode 1: workingKey is exactly 16
 * characters and pinBlockOut receives the 16-character enciphered block and
 * a terminator (17 bytes). Other key modes: workingKey is not used and
 * pinBlockOut receives the pad's answer text, at most 39 characters and a
 * terminator (40 bytes). Returns 1, -2, -12, -4 (key or an account shorter
 * than 8), -6 (no answer), -5 (cancelled at the pad), -1 (a reply that is
 * not a PIN answer of the allowed length). */
NVXAPI_EXPORT int nvxSerDevGetPin(int session, const char *account, const char *amount,
                                  const char *workingKey, int keyMode, char *pinBlockOut);

/* Serial-port functions on one active port of five (index 0..4). */
/* *result: 0 ok, -1 the port did not open, 1 the settings were refused (the
 * port stays open). device: the number from its fourth character is an I/O
 * base (1016 COM1, 760 COM2, 1000 COM3, 744 COM4, any other COM1). Returns 1. */
NVXAPI_EXPORT int ComOpen(int *ioBase, int *baud, const char *parity, int *result, const char *device);
/* Drops DTR and RTS and closes the active port. Returns 1. */
NVXAPI_EXPORT int ComClose(void);
/* Reads what is waiting (at most n bytes; a character held back by
 * ComEOFInt/ComLOCInt comes alone first): nonzero on success. */
NVXAPI_EXPORT int ComReadFile(char *buffer, int n, int *nRead);
/* Writes n bytes: nonzero on success, *nWritten the count written. */
NVXAPI_EXPORT int ComWriteFile(const char *buffer, int n, int *nWritten);
/* 1 when a received character waits (it is read ahead and held). */
NVXAPI_EXPORT int ComLOCInt(void);
/* 1 when no received character waits. */
NVXAPI_EXPORT int ComEOFInt(void);
/* Carrier detect: 1 on, 0 off. */
NVXAPI_EXPORT int ComCarrierInt(void);
/* Raises (nonzero *on) or drops DTR, then RTS. Returns 1. */
NVXAPI_EXPORT int ComDataTerminalReady(int *on);
/* Discards what was received. Returns 1. */
NVXAPI_EXPORT int ComFlushBuffer(void);
/* Makes *port the active port. Returns 0. */
NVXAPI_EXPORT int ComSetActivePort(int *port);

/* Callback entry of the 16-bit device path; there is none here, so it does
 * nothing. Returns 0. */
NVXAPI_EXPORT int D32Callback(void *buffer, unsigned long code);

#ifdef __cplusplus
}
#endif

#endif /* NVXAPI_H */
