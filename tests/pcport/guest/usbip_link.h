// One USB device served to the kernel's vhci-hcd over a socket, in the USB/IP protocol: the
// kernel sends each URB of the device as a submission (control requests with their 8-byte
// setup packet) and may take one back with an unlink; the device answers each with a
// return. Every header field is big-endian, as on the wire.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace usbip {

enum class Speed : unsigned { full = 2, high = 3 };  // the kernel's enum usb_device_speed

struct Command {
  bool unlink = false;  // a CMD_UNLINK; otherwise a CMD_SUBMIT
  uint32_t seqnum = 0;
  bool in = false;      // device to host
  uint32_t ep = 0;      // endpoint number, without the direction bit
  uint32_t length = 0;  // the transfer buffer's length
  uint32_t start_frame = 0;
  uint32_t packets = 0;  // isochronous packets, echoed back
  std::array<uint8_t, 8> setup = {};
  uint32_t unlink_seqnum = 0;
  std::vector<uint8_t> data;  // what an OUT submission carries
};

// Reads the next command whole; false when the kernel closed the connection.
bool read_command(int fd, Command& command);
// Returns a submission: `status` 0 or a negative errno (-EPIPE stalls), `data` what an IN
// transfer gives, `actual` what an OUT transfer took.
void return_submit(int fd, const Command& submit, int32_t status, std::span<const uint8_t> data,
                   uint32_t actual);
// Answers an unlink: -ECONNRESET when the URB was still held and is dropped now, 0 when it
// had been returned already.
void return_unlink(int fd, const Command& unlink, int32_t status);

// Hands `fd` to vhci-hcd as the connection of a device of `speed` on its first free
// high-speed port, as the USB/IP tools do after their import exchange; returns the port.
// Throws with the kernel's refusal.
unsigned attach(int fd, uint32_t devid, Speed speed);
// Unplugs the device on `port`: the kernel drops its URBs and closes the connection.
void detach(unsigned port);

}  // namespace usbip
