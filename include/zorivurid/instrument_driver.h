/*
 * Instrument driver plug-ins for the Zorivurid desktop program.
 *
 * The production windows (calibration, device and board checks) drive two kinds of bench instruments
 * through plug-in libraries placed in the driver folder (Options.ini, section "Option", key "PathDLL"):
 *
 *   - a calibrator: a precision source that applies a voltage or a current to a device input;
 *   - a switch box: relays that route the calibrator to a device channel with a polarity.
 *
 * The program loads every library of the folder ("*.dll" on Windows, "*.so" elsewhere; names containing
 * "libcrypto" or "libssl" are never loaded). A library that exports all calibrator functions below is a
 * calibrator driver; the first library that exports all switch functions is the switch driver. One
 * library may be both. A library missing any function of a set is not used for that set.
 *
 * Calling convention: stdcall on 32-bit Windows, the platform's C convention everywhere else. Export the
 * functions with the exact names below (undecorated: use a .def file with stdcall on 32-bit Windows).
 *
 * Texts passed to and from a driver are short strings: a buffer of 256 bytes, byte 0 the length (0 to
 * 255), bytes 1..length the characters in the system's ANSI code page (Windows-1251 for the program's
 * own texts). An answer buffer is not cleared between calls: write the answer on every call, a length of
 * 0 when the operation is not done. Param arguments are reserved and always empty.
 *
 * Calls come from one thread at a time, never from two threads at once, but not always from the same
 * thread (detection and a run may use different threads).
 */
#ifndef ZORIVURID_INSTRUMENT_DRIVER_H
#define ZORIVURID_INSTRUMENT_DRIVER_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define ZV_DRIVER_CALL __stdcall
#else
#define ZV_DRIVER_CALL
#endif

#if defined(_WIN32)
#define ZV_DRIVER_EXPORT __declspec(dllexport)
#else
#define ZV_DRIVER_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A short string: zv_short_string[0] is the length, then the characters. */
typedef unsigned char zv_short_string[256];

/* The description text of GetDllDescription: UTF-16, "ProductName" TAB "FileVersion" TAB
 * "FileDescription" (later parts may be missing). On Windows it is a BSTR allocated by the driver with
 * SysAllocString and freed by the program with SysFreeString. Elsewhere it is a zero-terminated UTF-16
 * text owned by the driver, valid until the library is unloaded; the program copies it and frees
 * nothing. */
typedef uint16_t* zv_wide_text;

/* ---- Calibrator: all nine must be exported ------------------------------------------------------ */

/* Opens the instrument. The answer tells whether one is present: a text that is not blank and does
 * not contain "Error" (any letter case) means it is. TimeOut in ms. */
typedef void(ZV_DRIVER_CALL* zv_Connect)(zv_short_string Answer, const zv_short_string Param,
                                         int32_t TimeOut);
/* Output on (operate) and output off (standby). */
typedef void(ZV_DRIVER_CALL* zv_Oper)(zv_short_string Answer, const zv_short_string Param, int32_t TimeOut);
typedef void(ZV_DRIVER_CALL* zv_Stby)(zv_short_string Answer, const zv_short_string Param, int32_t TimeOut);
/* Sets the output: Value in Units ("V", "mV", "mA", "A"), Frequency in Hz (0: direct). An empty Answer
 * means the value is not accepted yet: the program calls again every 100 ms until the Answer is not
 * empty. */
typedef void(ZV_DRIVER_CALL* zv_Voltage)(zv_short_string Answer, double Value, const zv_short_string Units,
                                         int32_t Frequency, int32_t TimeOut, const zv_short_string Param);
/* The code of the last error; 0 means none. */
typedef uint8_t(ZV_DRIVER_CALL* zv_CodeError)(void);
/* Must be exported; never called. */
typedef void(ZV_DRIVER_CALL* zv_GetVersion)(void);
/* Sets *Description (see zv_wide_text). */
typedef void(ZV_DRIVER_CALL* zv_GetDllDescription)(zv_wide_text* Description);
/* 1 when the output must be routed through the switch box, else 0. */
typedef uint8_t(ZV_DRIVER_CALL* zv_NeedSwitch)(void);
/* 1 when the calibrator can produce Value at Frequency, else 0. */
typedef uint8_t(ZV_DRIVER_CALL* zv_VoltageSupport)(double Value, int32_t Frequency);

/* ---- Switch box: all four must be exported ------------------------------------------------------ */

/* One relay command named by a letter, passed as its character code: 'R' reset, '+' and '-' polarity,
 * 'U' and 'I' voltage or current path, 'a' to 'f', channel letters 'A' (channel 1), 'B' (channel 2),
 * 'C' (channel 3, voltage), 'F' (channel 3, current); the checks use further letters. */
typedef void(ZV_DRIVER_CALL* zv_SetSign)(int32_t Sign, const zv_short_string Param, int32_t TimeOut);
/* Connects the output to device channel Channel (1 to 3); State is always 1. */
typedef void(ZV_DRIVER_CALL* zv_SetChannel)(int32_t Channel, int32_t State, const zv_short_string Param,
                                            int32_t TimeOut);
/* GetVersion and GetDllDescription as for the calibrator. */

#ifdef __cplusplus
}
#endif

#endif /* ZORIVURID_INSTRUMENT_DRIVER_H */
