/* Serial-port exports of the engine (declared with nvxdll32.h). */
#ifndef NVXDLL32_COM_H
#define NVXDLL32_COM_H

#endif /* NVXDLL32_COM_H */
