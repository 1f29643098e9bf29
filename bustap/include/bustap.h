/* BUSTAP: port presence through the PC BIOS, connection checks, three-byte commands on the
 * two-wire bus and the status read, over a PC parallel port.
 *
 * Every argument travels in a 16-bit slot and only its low 8 bits count. A port is named by
 * its port code, as kLptPorts in pcport/lpt.h gives each code's registers; any other code
 * gives 0 with no port access. The library keeps one selected port and one delay factor
 * for all of its callers, takes no lock, and expects calls that never overlap. */
#ifndef BUSTAP_H
#define BUSTAP_H

#include <stdint.h>

#define BUSTAP_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Status register of the port with bit 7 complemented, or 0. */
BUSTAP_API uint8_t LPTREADSTATUS(uint16_t PortCode);

/* Start, three bytes each acknowledged by the receiver, stop: 1 when all three were
 * acknowledged, else 0. DelayFactor paces the later probe writes, not this command. */
BUSTAP_API int16_t COMMANDOUT(uint16_t PortCode, uint16_t First, uint16_t Second, uint16_t Third,
                              uint16_t DelayFactor);

/* Start, one byte driven while the data line is sampled at each clock, stop: the sampled
 * byte, or 0. DelayFactor is stored as by COMMANDOUT. */
BUSTAP_API uint8_t COMMANDIN(uint16_t PortCode, uint16_t Drive, uint16_t DelayFactor);

/* Loop-back test of the ports of one port code (1, 2 or 3): the code that answered, or 0. */
BUSTAP_API uint8_t LPTCHECKBUSTAP(uint16_t PortCode);

/* Searches the ports of a probe mask (bit N-1 for LPTN; LPT1 is tried at each of its
 * addresses, in the order of kLptPorts in pcport/lpt.h) and returns the port code of the
 * first that answers, or 0. */
BUSTAP_API uint8_t LPTCONNECTION(uint16_t ProbeMask);

/* Bit set of the printer ports the BIOS table lists (bit 0 = LPT1 ... bit 2 = LPT3); each
 * listed port is initialised by the BIOS on the way. */
BUSTAP_API uint8_t LPT_ADDRESS(void);

/* Entry types, for clients that bind at run time. */
typedef uint8_t (*bustap_fn_LPTREADSTATUS)(uint16_t PortCode);
typedef int16_t (*bustap_fn_COMMANDOUT)(uint16_t PortCode, uint16_t First, uint16_t Second,
                                        uint16_t Third, uint16_t DelayFactor);
typedef uint8_t (*bustap_fn_COMMANDIN)(uint16_t PortCode, uint16_t Drive, uint16_t DelayFactor);
typedef uint8_t (*bustap_fn_LPTCHECKBUSTAP)(uint16_t PortCode);
typedef uint8_t (*bustap_fn_LPTCONNECTION)(uint16_t ProbeMask);
typedef uint8_t (*bustap_fn_LPT_ADDRESS)(void);

#ifdef __cplusplus
}
#endif

#endif /* BUSTAP_H */
