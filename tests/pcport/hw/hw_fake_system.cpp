/*
 * Plays libieee1284 and the system calls around it from one shared Fake. A test fills that state
 * through fake(), then passes on fake_system(), whose functions answer from it and log the port
 * calls in order. find_ports must come before any call on a port, since it builds the structs that
 * lead back to the state, and the port list must stay unchanged while they are in use.
 */
#include "hw_fake_system.h"

#include <cstdio>
#include <deque>

namespace pcport_test {
namespace {

Fake state;
std::deque<parport> structs;      // stable addresses for the lists handed out
std::vector<int> exclusive_open;  // per port: the last open asked for exclusive access

FakePort& of(parport* port) {
  // `priv` carries the port's index in state.ports, not a pointer.
  return state.ports[reinterpret_cast<size_t>(port->priv)];
}

FakePort* by_file(const char* path) {
  for (FakePort& port : state.ports) {
    std::string file = port.filename.empty() ? "/dev/" + port.name : port.filename;
    if (file == path) return &port;
  }
  return nullptr;
}

std::string hex2(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

// Entries read like "data parport0 0A"; line_writes() depends on the call's name coming first.
void log(const std::string& what, parport* port, const std::string& tail = {}) {
  state.log.push_back(what + " " + port->name + (tail.empty() ? "" : " " + tail));
}

int find_ports(parport_list* list, int) {
  // A scripted failure leaves the caller's list untouched.
  if (state.find_result != E1284_OK) return state.find_result;
  structs.clear();
  exclusive_open.assign(state.ports.size(), 0);
  list->portc = static_cast<int>(state.ports.size());
  list->portv = new parport*[state.ports.size() + 1];
  for (size_t i = 0; i < state.ports.size(); ++i) {
    const FakePort& port = state.ports[i];
    // The name pointers reach into state.ports, so replacing or resetting the ports leaves them
    // dangling until the next find_ports.
    structs.push_back({.name = port.name.c_str(),
                       .base_addr = port.base,
                       .hibase_addr = 0,
                       .priv = reinterpret_cast<void*>(i),
                       .filename = port.filename.c_str()});
    list->portv[i] = &structs.back();
  }
  return E1284_OK;
}

void free_ports(parport_list* list) {
  // Only the pointer array goes; the structs live on until the next find_ports, so a port kept
  // from the list still works.
  delete[] list->portv;
  state.log.push_back("free");
}

int open(parport* port, int flags, int* capabilities) {
  bool exclusive = flags & F1284_EXCL;
  log("open", port, exclusive ? "excl" : "shared");
  int result = exclusive ? of(port).open_exclusive : of(port).open_shared;
  if (result == E1284_OK) {
    *capabilities = exclusive ? of(port).capabilities_exclusive : of(port).capabilities;
    ++state.open_now;
    // claim() is given no flags, so the mode of the last successful open is kept for it here.
    exclusive_open[reinterpret_cast<size_t>(port->priv)] = exclusive;
  }
  return result;
}

int close(parport* port) {
  log("close", port);
  --state.open_now;
  return E1284_OK;
}

int claim(parport* port) {
  log("claim", port);
  int result = exclusive_open[reinterpret_cast<size_t>(port->priv)] ? of(port).claim_exclusive
                                                                    : of(port).claim_shared;
  if (result == E1284_OK) ++state.claimed_now;
  return result;
}

void release(parport* port) {
  log("release", port);
  // Counts down unconditionally: a release without a claim shows as a negative count.
  --state.claimed_now;
}

int read_data(parport* port) {
  log("read_data", port);
  return of(port).data;
}

void write_data(parport* port, unsigned char value) {
  log("data", port, hex2(value));
}

int read_status(parport* port) {
  log("read_status", port);
  return of(port).status;
}

void write_control(parport* port, unsigned char value) {
  log("control", port, hex2(value));
}

void sleep_for(std::chrono::microseconds time) {
  state.sleeps_us.push_back(static_cast<long>(time.count()));
}

bool kernel_lists(const char* name) {
  for (const FakePort& port : state.ports) {
    if (port.name == name) return port.kernel;
  }
  return false;
}

int stat_owner(const char* path, pcport::hw::FileOwner* owner) {
  FakePort* port = by_file(path);
  // Errors come back as the errno value itself, with 0 for success, and `owner` is then left as it
  // was.
  if (port == nullptr) return ENOENT;
  if (port->stat_error == 0)
    *owner = {.user = port->owner, .group = port->group, .mode = port->mode};
  return port->stat_error;
}

bool may_read_write(const char* path) {
  FakePort* port = by_file(path);
  return port != nullptr && port->may_read_write;
}

std::string user_name(uid_t user) {
  auto found = state.users.find(user);
  return found == state.users.end() ? std::string() : found->second;
}

std::string group_name(gid_t group) {
  auto found = state.groups.find(group);
  return found == state.groups.end() ? std::string() : found->second;
}

int claim_error(const char* path) {
  FakePort* port = by_file(path);
  return port == nullptr ? ENOENT : port->claim_errno;
}

std::vector<std::string> usb_printers() {
  return state.usb_printers;
}

bool may_use_io_ports() {
  return state.root;
}

}  // namespace

// Capabilities libieee1284 guesses for a ppdev port it could not claim.
constexpr int kGuessed = CAP1284_COMPAT | CAP1284_BYTE | CAP1284_NIBBLE | CAP1284_ECP;

// Only exclusive access is spoiled: that open succeeds with guessed capabilities and its claim
// fails, while shared access keeps what `port` had.
FakePort with_lp(FakePort port) {
  port.capabilities_exclusive = kGuessed;
  port.claim_exclusive = E1284_SYS;
  return port;
}

// Both opens still succeed; it is the claims that fail, with ENXIO as the reason claim_error()
// gives.
FakePort held_elsewhere(FakePort port) {
  port.capabilities_exclusive = port.capabilities = kGuessed;
  port.claim_exclusive = port.claim_shared = E1284_SYS;
  port.claim_errno = ENXIO;
  return port;
}

// A port without a device file that refuses an exclusive open; the shared open is left as it was.
FakePort raw_io(FakePort port) {
  port.filename.clear();
  port.stat_error = ENOENT;
  port.open_exclusive = E1284_NOTAVAIL;
  return port;
}

Fake& fake() {
  return state;
}

void reset_fake() {
  state = Fake{};
}

const pcport::hw::System& fake_system() {
  // The table is built once, yet later changes through fake() still count, as the functions read
  // the state at each call.
  static const pcport::hw::System system = {
      .find_ports = find_ports,
      .free_ports = free_ports,
      .open = open,
      .close = close,
      .claim = claim,
      .release = release,
      .read_data = read_data,
      .write_data = write_data,
      .read_status = read_status,
      .write_control = write_control,
      .sleep_for = sleep_for,
      .kernel_lists = kernel_lists,
      .stat_owner = stat_owner,
      .may_read_write = may_read_write,
      .user_name = user_name,
      .group_name = group_name,
      .claim_error = claim_error,
      .usb_printers = usb_printers,
      .may_use_io_ports = may_use_io_ports,
  };
  return system;
}

std::vector<std::string> line_writes() {
  std::vector<std::string> writes;
  for (const std::string& line : state.log) {
    // rfind from position 0 tests the beginning only, so "read_data parport0" does not pass for a
    // write.
    if (line.rfind("data ", 0) == 0 || line.rfind("control ", 0) == 0) writes.push_back(line);
  }
  return writes;
}

}  // namespace pcport_test
