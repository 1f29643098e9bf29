/*
 * Speaks the device's side of USB/IP over a connected socket. attach hands the socket to vhci-hcd
 * through sysfs; from then on read_command takes one command at a time off the stream, and
 * return_submit or return_unlink answers it with the sequence number it came with. Nothing is kept
 * between calls, so the caller holds on to a Command until it has been answered.
 */
#include "usbip_link.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace usbip {

namespace {

constexpr uint32_t kCmdSubmit = 1;
constexpr uint32_t kCmdUnlink = 2;
constexpr uint32_t kRetSubmit = 3;
constexpr uint32_t kRetUnlink = 4;
constexpr size_t kHeader = 48;  // every command and return header, whatever its kind
constexpr uint32_t kFree = 4;   // a port's status: VDEV_ST_NULL
const char kVhci[] = "/sys/devices/platform/vhci_hcd.0/";

// Reads exactly `size` bytes; false at the end of the connection.
bool read_all(int fd, uint8_t* bytes, size_t size) {
  while (size > 0) {
    ssize_t got = ::read(fd, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    // A close halfway through counts as the end too, as does any error but EINTR.
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

void write_all(int fd, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    ssize_t put = ::write(fd, bytes, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;  // the kernel closed the connection: the read side sees it next
    bytes += put;
    size -= static_cast<size_t>(put);
  }
}

// `index` counts 32-bit words: field 6 starts at byte 24. The copy avoids an unaligned read.
uint32_t field(const uint8_t* header, size_t index) {
  uint32_t value;
  std::memcpy(&value, header + 4 * index, 4);
  return ntohl(value);
}

void put(uint8_t* header, size_t index, uint32_t value) {
  value = htonl(value);
  std::memcpy(header + 4 * index, &value, 4);
}

void write_sysfs(const std::string& name, const std::string& text) {
  std::ofstream file(kVhci + name);
  // Without the flush the text could wait in the buffer until the destructor, where the kernel's
  // refusal would go unnoticed.
  file << text << std::flush;
  if (!file) throw std::runtime_error("vhci-hcd refused \"" + text + "\" in " + name);
}

}  // namespace

bool read_command(int fd, Command& command) {
  uint8_t header[kHeader];
  if (!read_all(fd, header, kHeader)) return false;
  uint32_t kind = field(header, 0);
  // The size of an unknown command is unknown as well, so the next header could not be found.
  if (kind != kCmdSubmit && kind != kCmdUnlink) {
    throw std::runtime_error("unknown USB/IP command " + std::to_string(kind));
  }
  // A reused Command must not keep the last one's data or setup: an unlink returns before those
  // are filled.
  command = {};
  command.unlink = kind == kCmdUnlink;
  command.seqnum = field(header, 1);
  command.in = field(header, 3) == 1;
  command.ep = field(header, 4);
  if (command.unlink) {
    command.unlink_seqnum = field(header, 5);
    return true;
  }
  command.length = field(header, 6);
  command.start_frame = field(header, 7);
  command.packets = field(header, 8);
  // Bytes 40 to 47 end the header. They stay in USB's own byte order, so they bypass field().
  std::memcpy(command.setup.data(), header + 40, 8);
  // For an IN submission the length only says how much is wanted; waiting for bytes here would
  // block.
  if (!command.in && command.length > 0) {
    command.data.resize(command.length);
    return read_all(fd, command.data.data(), command.length);
  }
  return true;
}

void return_submit(int fd, const Command& submit, int32_t status, std::span<const uint8_t> data,
                   uint32_t actual) {
  std::vector<uint8_t> reply(kHeader);
  put(reply.data(), 0, kRetSubmit);
  put(reply.data(), 1, submit.seqnum);
  put(reply.data(), 5, static_cast<uint32_t>(status));
  // An IN reply of 18 bytes puts 18 here and is 66 bytes long; `actual` is then ignored, as `data`
  // is for OUT.
  put(reply.data(), 6, submit.in ? static_cast<uint32_t>(data.size()) : actual);
  put(reply.data(), 7, submit.start_frame);
  put(reply.data(), 8, submit.packets);
  if (submit.in) reply.insert(reply.end(), data.begin(), data.end());
  write_all(fd, reply.data(), reply.size());
}

void return_unlink(int fd, const Command& unlink, int32_t status) {
  uint8_t reply[kHeader] = {};
  put(reply, 0, kRetUnlink);
  put(reply, 1, unlink.seqnum);
  put(reply, 5, static_cast<uint32_t>(status));
  write_all(fd, reply, kHeader);
}

// The status file: a heading, then "hs  0000 004 000 00000000 000000 0-0" for each port.
unsigned attach(int fd, uint32_t devid, Speed speed) {
  std::ifstream status(std::string(kVhci) + "status");
  std::string line;
  std::getline(status, line);
  while (std::getline(status, line)) {
    std::istringstream row(line);
    std::string hub;
    unsigned port = 0;
    unsigned state = 0;
    row >> hub >> port >> state;
    // The sample row reads as "hs", 0 and 4, a free port. Without the module there are no rows,
    // and the loop falls through to the throw.
    if (hub != "hs" || state != kFree) continue;
    // The kernel looks the descriptor up in the writing process, so the process that owns the
    // socket must do this.
    write_sysfs("attach", std::to_string(port) + " " + std::to_string(fd) + " " +
                              std::to_string(devid) + " " +
                              std::to_string(static_cast<unsigned>(speed)));
    return port;
  }
  throw std::runtime_error("vhci-hcd has no free high-speed port (is the module loaded?)");
}

void detach(unsigned port) {
  write_sysfs("detach", std::to_string(port));
}

}  // namespace usbip
