// Transactions on the two-wire bus of the port selected in PINWEAVE: probes, reads and
// multi-byte writes through PINWEAVE's bus routines, one-register writes through BUSTAP's
// three-byte command. Addresses are 7-bit.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace museload::cli::bus {

// Whether the board is behind an interface that inverts both lines (--inverted): every
// transaction below then drives and reads the opposite levels. Set by use_port().
void set_inverted(bool behind_inverter);
bool inverted();

// Whether a device acknowledges `address`: a start, the address to write, a stop.
bool probe(uint8_t address);

// The same by a read: a start, the address to read, one byte taken without acknowledge, a stop.
bool probe_read(uint8_t address);

// `count` bytes read with no register sent first: the device's own next ones.
std::optional<std::vector<uint8_t>> read_next(uint8_t address, size_t count);

// probe() until the device acknowledges, up to `tries` times a millisecond apart: a chip
// just out of reset leaves its first few addressings unacknowledged (drivers allow about 50).
inline constexpr int kWakeTries = 50;
bool wake(uint8_t address, int tries = kWakeTries);

// `count` registers from `first` on in one transaction (the index counts up by itself);
// empty when the device does not acknowledge.
std::optional<std::vector<uint8_t>> read(uint8_t address, uint8_t first, size_t count);

// One register, as BUSTAP's command on `port_code`: the address, the index, the value (behind an
// inverting interface, which BUSTAP does not know, as write_block).
bool write(uint8_t port_code, uint8_t address, uint8_t reg, uint8_t value);

// The most bytes an I2C block moves, as i2c-tools' block reads and writes allow.
inline constexpr size_t kBlockMax = 32;

// Registers from `first` on in one transaction.
bool write_block(uint8_t address, uint8_t first, std::span<const uint8_t> values);

}  // namespace museload::cli::bus
