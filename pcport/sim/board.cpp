#include "board.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "board_sound.h"
#include "board_state.h"
#include "bus_receiver.h"
#include "bus_timing.h"
#include "capture.h"
#include "line_dump.h"
#include "mpeg_decoder.h"
#include "pcport/lpt.h"
#include "src/waits.h"

namespace pcport::sim {
namespace {

constexpr uint8_t kClock = kClockLine.drive;
constexpr uint8_t kData = kDataLine.drive;
constexpr uint8_t kLines = kBoardLineBits;
// The other status bits as an idle printer shows them: not busy (7), no acknowledge pulse
// (6), paper present (5), and the unused bits 2 to 0 floating high.
constexpr uint8_t kIdleStatus = 0xC7;
// While the buffer plays and the PC is away from the port, the player hands on what played
// at least this often: the sound server is given about 100 ms ahead.
constexpr uint64_t kPlayerLookUs = 20000;

}  // namespace

struct Board::Impl {
  Impl(const SimSettings& settings, const Clock& clock, BoardFiles files, Wiring wiring)
      : clock(clock),
        instant(settings.pace == Pace::instant),
        realtime(settings.pace == Pace::realtime),
        timed(settings.pace == Pace::virtual_clock && wiring.timed_bus),
        rise_ns(wiring.pull_up_rise_ns),
        invert(settings.inverted ? kLines : 0),
        hold_data_low(settings.bus_fault == BusFault::hold_data_low),
        request_mode(settings.request),
        drop_after(settings.drop_after_bytes),
        low_water(settings.low_water.value_or(settings.buffer * 3 / 4)),
        decoder(settings.buffer),
        chip(decoder, settings.cold, settings.cold_unanswered),
        bus(settings.i2c_address, settings.bus_fault == BusFault::never_ack, chip) {
    if (files.capture) capture = std::make_unique<Capture>(std::move(files.capture));
    if (files.saved) chip.restore(*files.saved);
    state_file = std::move(files.board_state);
    sound = BoardSound::open(settings, files);
    board_low = hold_data_low ? kData : 0;
    line &= ~board_low;
    request = wants_data();
    if (files.vcd) {
      dump = std::make_unique<LineDump>(
          std::move(files.vcd), clock.now_ns(),
          LineDump::Values{'1', '1', request_line() ? '1' : '0', '1', '1'});
    }
    if (realtime && sound) player = std::thread([this] { play_on(); });
  }

  // A heard board at realtime pace plays on its own clock, as a real one does, whether the PC
  // is at the port or not: the player hands what plays to the sound, and sleeps while nothing
  // plays. Without one, nobody can tell the board's playing from the PC's side until the PC
  // looks, so the board works it out only then.
  void play_on() {
    std::unique_lock lock(mutex);
    while (!unplugged) {
      play_until_now();
      sound->pass_on();
      if (chip.drains() && decoder.buffered() > 0) {
        const uint64_t empty_at = decoder.played_down_to_us(0);
        woken.wait_until(lock, clock.wall_at(std::min(empty_at, clock.now_us() + kPlayerLookUs)));
      } else {
        player_asleep = true;
        woken.wait(lock, [this] { return !player_asleep || unplugged; });
      }
    }
  }

  // Something may play now that did not: a byte arrived, or the chip was told to play.
  void wake_player() {
    if (!player_asleep) return;
    player_asleep = false;
    woken.notify_one();
  }

  void stop_player() {
    if (!player.joinable()) return;
    {
      std::lock_guard lock(mutex);
      unplugged = true;
    }
    woken.notify_one();
    player.join();
  }

  // Taken wherever the PC's thread reaches what the player plays from; nothing to take
  // without a player.
  std::unique_lock<std::mutex> hold() const {
    return player.joinable() ? std::unique_lock(mutex) : std::unique_lock<std::mutex>();
  }

  // At realtime pace: sleeps until the buffer has played empty, or the chip stopped; false
  // when the program's stop ended the wait first (pcport::end_waits).
  bool play_out() {
    auto lock = hold();
    for (;;) {
      play_until_now();
      if (!chip.drains() || decoder.buffered() == 0) break;
      const uint64_t empty_at = decoder.played_down_to_us(0);
      if (lock) lock.unlock();
      if (!waits::sleep_until(clock.wall_at(empty_at))) return false;
      if (lock.mutex() != nullptr) lock.lock();
    }
    if (sound) sound->pass_on();
    return true;
  }

  // --- the wires

  // The wires take the levels `now` at `at_ns`: the events the board decodes from them.
  // Clock and data changing at one instant are one event: the clock edge, with the new data.
  void apply(uint8_t now, uint64_t at_ns) {
    const uint8_t was = line;
    line = now;
    if (dump) {
      dump->set(at_ns, LineDump::kClock, now & kClock ? '1' : '0');
      dump->set(at_ns, LineDump::kData, now & kData ? '1' : '0');
    }
    if (was & now & kClock) {
      if ((was ^ now) & kData) condition(now & kData, at_ns);
      return;
    }
    if (timed && ((was ^ now) & kData)) timing.data_changed(at_ns);
    if (now & ~was & kClock) {
      clock_rose(at_ns);
    } else if (was & ~now & kClock) {
      clock_fell(at_ns);
    }
  }

  // The wires after a change of what drives them, at `at_ns`: pulled low at once; a line
  // driven high goes high at once, even against the board's pull (contention); a released
  // one reaches the high threshold through its pull-up rise_ns later.
  void drive_wires(uint64_t at_ns) {
    const uint8_t contended = pc_high & board_low;
    if (contended & ~contending) ++contentions;
    contending = contended;
    const uint8_t low = (pc_low | board_low) & ~pc_high;
    uint8_t now = line & ~low;
    for (uint8_t bit : {kClock, kData}) {
      uint64_t& due = rise_at[bit >> 1];
      if (low & bit) {
        due = kNever;
      } else if (!(line & bit)) {
        if (rise_ns == 0 || (pc_high & bit)) {
          now |= bit;
          due = kNever;
        } else if (due == kNever) {
          due = at_ns + rise_ns;
        }
      }
    }
    if (now != line) apply(now, at_ns);
  }

  // What was due by `at_ns` happens, each at its own time: released lines that have risen,
  // the board's delayed output.
  void settle(uint64_t at_ns) {
    for (;;) {
      const uint64_t due = std::min({rise_at[0], rise_at[1], pull_due});
      if (due > at_ns) return;
      if (due == pull_due) {
        pull_due = kNever;
        board_low = pull_next;
        drive_wires(due);
        continue;
      }
      const int first = rise_at[0] == due ? 0 : 1;
      rise_at[first] = kNever;
      apply(static_cast<uint8_t>(line | (first == 0 ? kClock : kData)), due);
    }
  }
  bool pending() const { return (rise_at[0] & rise_at[1] & pull_due) != kNever; }

  // The board's own open-drain output changed: at once, or, where the bus is timed, the data
  // valid time later, as the chip's output follows the clock's fall.
  void board_pull_changed(uint64_t at_ns) {
    const uint8_t low = hold_data_low || bus.pulls_data_low() ? kData : 0;
    if (!timed) {
      board_low = low;
      drive_wires(at_ns);
    } else if (low != (pull_due == kNever ? board_low : pull_next)) {
      pull_next = low;
      pull_due = at_ns + kDataValidNs;
    }
  }
  // Only a timed or dumped board needs the time of each line event.
  bool stamps() const { return timed || dump; }

  // The receiver drops out of a transaction the bus's timing broke; the first reason is kept.
  void refuse(const BusTiming::Refusal& why, bool counted) {
    if (!counted) return;
    ++bus_refused;
    if (first_refusal.empty()) first_refusal = *why;
  }

  // assert: clock is high and stayed high while the data line moved. Out of line, as starts
  // and stops are rare beside the stream's clock edges.
  [[gnu::noinline]] void condition(bool data_high, uint64_t at_ns) {
    const auto lock = hold();
    if (stream_bits != 0) ++partial_bytes;
    stream_bits = 0;
    const BusTiming::Refusal refused =
        timed ? (data_high ? timing.stop(at_ns) : timing.start(at_ns)) : std::nullopt;
    if (data_high) {
      if (refused) {
        refuse(refused, bus.abandon());
      } else {
        bus.stop();
      }
      in_bus = false;
    } else {
      if (refused) {
        refuse(refused, true);
        bus.abandon();
      } else {
        bus.start();
      }
      in_bus = true;
    }
    board_pull_changed(at_ns);
  }

  // assert: clock was low, is high now
  void clock_rose(uint64_t at_ns) {
    const bool data = line & kData;
    if (in_bus) {
      bus_clock_rose(data, at_ns);
      return;
    }
    if (timed) timing.clock_rose(at_ns, false);
    stream_shift = static_cast<uint8_t>(stream_shift << 1 | data);
    if (++stream_bits == 8) {
      stream_bits = 0;
      byte_arrived(stream_shift);
    }
  }

  // assert: clock was high, is low now
  void clock_fell(uint64_t at_ns) {
    if (in_bus) {
      bus_clock_fell(at_ns);
    } else if (timed) {
      timing.clock_fell(at_ns, false);
    }
  }

  // Out of line, so the stream's many clock edges pay nothing for the bus's work.
  [[gnu::noinline]] void bus_clock_rose(bool data, uint64_t at_ns) {
    const auto lock = hold();
    if (timed) {
      if (auto refused = timing.clock_rose(at_ns, true, bus.sending())) {
        refuse(refused, bus.abandon());
        board_pull_changed(at_ns);
        return;
      }
    }
    bus.clock_rose(data);
  }
  [[gnu::noinline]] void bus_clock_fell(uint64_t at_ns) {
    const auto lock = hold();
    const BusTiming::Refusal refused = timed ? timing.clock_fell(at_ns, true) : std::nullopt;
    if (refused) {
      refuse(refused, bus.abandon());
    } else {
      bus.clock_fell();
    }
    board_pull_changed(at_ns);
    // A register write may have changed what the chip does; a soft reset empties the buffer.
    if (sound) sound->buffer_holds(decoder.buffered());
    if (instant && chip.drains()) played(decoder.play_all());
    update_request();
    wake_player();
  }

  void byte_arrived(uint8_t byte) {
    const auto lock = hold();
    if (!instant) play_until_now();
    if (ran_dry) ++underruns;
    ran_dry = false;
    if (!decoder.has_room()) {
      ++overruns;
      return;
    }
    decoder.receive(byte);
    ++bytes_received;
    if (capture) capture->add(byte);
    if (sound) sound->keep(byte);
    if (instant && chip.drains()) played(decoder.play_all());
    update_request();
    wake_player();
  }

  // A stopped chip lets the time pass without playing. A buffer that plays empty has run dry
  // if more of the stream comes; emptied by a soft reset, it has not.
  void play_until_now() {
    if (chip.drains()) {
      const uint64_t n = decoder.play_until(clock.now_us());
      if (n > 0 && decoder.buffered() == 0) ran_dry = true;
      played(n);
    } else {
      decoder.hold_until(clock.now_us());
    }
  }

  // The oldest `n` buffered bytes played: they are heard, when someone listens.
  void played(uint64_t n) {
    if (sound && n > 0) sound->played(n, chip.level());
  }

  // Only the PC can bring the request back, over the bus or not at all: it stays down
  // whatever the buffer does.
  bool request_stopped() const {
    if (!chip.takes_requests()) return true;
    switch (request_mode) {
      case RequestMode::held_low:
        return true;
      case RequestMode::drop_after:
        return bytes_received >= drop_after;
      case RequestMode::normal:
        break;
    }
    return false;
  }

  // The request falls when the buffer is full and rises again only once it has played down
  // to the low-water mark, so a sender that waits for it sends a part of the buffer at a time.
  bool wants_data() const {
    if (request_stopped()) return false;
    return request ? decoder.has_room() : decoder.buffered() <= low_water;
  }

  void update_request() {
    const bool now = wants_data();
    if (request && !now) ++request_drops;
    request = now;
    if (dump) dump->set(clock.now_ns(), LineDump::kRequest, request_line() ? '1' : '0');
  }

  // The request line's level: low while requests are off, whatever its sense.
  bool request_line() const {
    return chip.takes_requests() && request == chip.request_active_high();
  }

  const Clock& clock;
  const bool instant;
  const bool realtime;
  const bool timed;
  const uint64_t rise_ns;
  const uint8_t invert;
  const bool hold_data_low;
  const RequestMode request_mode;
  const uint64_t drop_after;
  const uint64_t low_water;

  // The machine's data latch starts with every bit set: no line is pulled low.
  uint8_t pc_low = ((0xFF ^ invert) & kLines) ^ kLines;  // lines the PC or adapter pulls low
  uint8_t pc_high = 0;                                   // lines an adapter drives high
  uint8_t board_low = 0;                                 // kData while the board pulls it low
  uint8_t line = kLines & ~pc_low;                       // levels on the wires
  uint8_t contending = 0;                                // lines driven high and pulled low
  std::array<uint64_t, 2> rise_at = {kNever, kNever};    // clock, data: when a released one is high
  uint64_t pull_due = kNever;                            // when the board's output changes to
  uint8_t pull_next = 0;                                 // this board_low
  bool in_bus = false;                                   // between a start and a stop condition
  uint8_t stream_shift = 0;
  int stream_bits = 0;
  bool request = true;
  bool ran_dry = false;  // the buffer played empty since the last byte arrived

  Decoder decoder;
  Chip chip;
  BusReceiver bus;
  BusTiming timing;
  std::string first_refusal;
  std::unique_ptr<Capture> capture;
  std::unique_ptr<LineDump> dump;
  std::unique_ptr<output::File> state_file;
  std::unique_ptr<BoardSound> sound;  // none while nobody listens
  bool cut = false;                   // the program ends at once: the sound is cut

  // The player's: only a heard board at realtime pace has one.
  mutable std::mutex mutex;
  std::condition_variable woken;
  bool player_asleep = false;  // until something may play
  bool unplugged = false;
  std::thread player;

  uint64_t bytes_received = 0;
  uint64_t overruns = 0;
  uint64_t underruns = 0;
  uint64_t partial_bytes = 0;
  uint64_t request_drops = 0;
  uint64_t bus_refused = 0;
  uint64_t contentions = 0;
};

Board::Board(const SimSettings& settings, const Clock& clock, BoardFiles files, Wiring wiring)
    : impl_(std::make_unique<Impl>(settings, clock, std::move(files), wiring)) {}

// Unplugged at realtime pace, the board has played what the wall clock allowed and stops
// there; at the other paces, where time is the PC's, it plays out what it holds.
Board::~Board() {
  Impl& b = *impl_;
  b.stop_player();
  if (b.realtime) {
    b.play_until_now();
  } else if (b.chip.drains()) {
    b.played(b.decoder.play_all());
  }
  if (b.sound) b.sound->finish(b.cut);
  if (b.state_file) save_board_state(b.chip.state(), *b.state_file);
  if (b.dump) b.dump->end(b.clock.now_ns());
}

void Board::end(bool wait) {
  Impl& b = *impl_;
  if (!b.realtime) return;
  if (wait && b.play_out()) return;
  const auto lock = b.hold();
  b.play_until_now();
  b.cut = true;
}

// The port's lines: a wired AND with the board's output, at once, with no rise to wait for.
void Board::on_data_write(uint8_t latch) {
  Impl& b = *impl_;
  const uint64_t at_ns = b.stamps() ? b.clock.now_ns() : 0;
  if (b.pending()) b.settle(at_ns);
  const uint8_t pc = (latch ^ b.invert) & kLines;
  b.pc_low = pc ^ kLines;
  if (b.dump) {
    b.dump->set(at_ns, LineDump::kDriveClock, pc & kClock ? '1' : '0');
    b.dump->set(at_ns, LineDump::kDriveData, pc & kData ? '1' : '0');
  }
  const uint8_t now = pc & ~b.board_low;
  if (now != b.line) b.apply(now, at_ns);
}

void Board::on_lines(Drive clock, Drive data) {
  Impl& b = *impl_;
  const uint64_t at_ns = b.clock.now_ns();
  b.settle(at_ns);
  auto bits = [&](Drive drive) {
    return static_cast<uint8_t>((clock == drive ? kClock : 0) | (data == drive ? kData : 0));
  };
  b.pc_low = bits(Drive::low);
  b.pc_high = bits(Drive::high);
  if (b.dump) {
    constexpr char kValue[] = {'0', 'z', '1'};
    b.dump->set(at_ns, LineDump::kDriveClock, kValue[static_cast<int>(clock)]);
    b.dump->set(at_ns, LineDump::kDriveData, kValue[static_cast<int>(data)]);
  }
  b.drive_wires(at_ns);
}

uint8_t Board::status() {
  Impl& b = *impl_;
  if (b.pending()) b.settle(b.clock.now_ns());
  const auto lock = b.hold();
  if (!b.instant) {
    b.play_until_now();
    b.update_request();
  }
  const bool data_high = b.line & kData;
  const bool data_bit = data_high != (b.invert != 0);
  return static_cast<uint8_t>(kIdleStatus | (data_bit ? kDataLine.sense : 0) |
                              (b.request_line() ? kStatusRequest : 0));
}

uint64_t Board::request_rises_at_us() const {
  const Impl& b = *impl_;
  const auto lock = b.hold();
  if (b.request || b.request_stopped() || !b.chip.drains()) return kNever;
  return b.decoder.played_down_to_us(b.low_water);
}

Summary Board::summary() const {
  const Impl& b = *impl_;
  const auto lock = b.hold();
  Summary s;
  s.bytes_received = b.bytes_received;
  s.frames = b.decoder.frames();
  s.sync_losses = b.decoder.sync_losses();
  s.bad_frames = b.decoder.bad_frames();
  s.overruns = b.overruns;
  s.underruns = b.underruns;
  s.partial_bytes = b.partial_bytes;
  s.bus_acked = b.bus.acked();
  s.bus_not_acked = b.bus.not_acked();
  s.request_drops = b.request_drops;
  s.config_writes = b.chip.config_writes();
  s.buffered = b.decoder.buffered();
  return s;
}

uint64_t Board::contentions() const {
  return impl_->contentions;
}

uint64_t Board::bus_refused() const {
  return impl_->bus_refused;
}

const std::string& Board::first_bus_refusal() const {
  return impl_->first_refusal;
}

uint8_t Board::reg(uint8_t index) const {
  const auto lock = impl_->hold();
  return impl_->chip.read(index);
}

void Board::flush_capture() {
  if (impl_->capture) impl_->capture->flush();
}

}  // namespace pcport::sim
