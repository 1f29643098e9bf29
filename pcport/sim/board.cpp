#include "board.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "board_sound.h"
#include "board_state.h"
#include "bus_receiver.h"
#include "capture.h"
#include "mpeg_decoder.h"
#include "pcport/lpt.h"
#include "src/waits.h"

namespace pcport::sim {
namespace {

constexpr uint8_t kClock = kClockLine.drive;
constexpr uint8_t kData = kDataLine.drive;
// The other status bits as an idle printer shows them: not busy (7), no acknowledge pulse
// (6), paper present (5), and the unused bits 2 to 0 floating high.
constexpr uint8_t kIdleStatus = 0xC7;
// While the buffer plays and the PC is away from the port, the player hands on what played
// at least this often: the sound server is given about 100 ms ahead.
constexpr uint64_t kPlayerLookUs = 20000;

}  // namespace

struct Board::Impl {
  Impl(const SimSettings& settings, const Clock& clock, BoardFiles files)
      : clock(clock),
        instant(settings.pace == Pace::instant),
        realtime(settings.pace == Pace::realtime),
        invert(settings.inverted ? kBoardLineBits : 0),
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
    keep_data_line();
    request = wants_data();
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

  // assert: clock is high and stayed high while the data line moved. Out of line, as starts
  // and stops are rare beside the stream's clock edges.
  [[gnu::noinline]] void condition(bool data_high) {
    const auto lock = hold();
    if (stream_bits != 0) ++partial_bytes;
    stream_bits = 0;
    if (data_high) {
      bus.stop();
      in_bus = false;
    } else {
      bus.start();
      in_bus = true;
    }
    keep_data_line();
  }

  // assert: clock was low, is high now
  void clock_rose() {
    const bool data = line & kData;
    if (in_bus) {
      bus_clock_rose(data);
      return;
    }
    stream_shift = static_cast<uint8_t>(stream_shift << 1 | data);
    if (++stream_bits == 8) {
      stream_bits = 0;
      byte_arrived(stream_shift);
    }
  }

  // assert: clock was high, is low now
  void clock_fell() {
    if (in_bus) bus_clock_fell();
  }

  // Out of line, so the stream's many clock edges pay nothing for the bus's work.
  [[gnu::noinline]] void bus_clock_rose(bool data) {
    const auto lock = hold();
    bus.clock_rose(data);
  }
  [[gnu::noinline]] void bus_clock_fell() {
    const auto lock = hold();
    bus.clock_fell();
    keep_data_line();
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

  // The data line is the wired AND of the PC's level and the board's open-drain output.
  void keep_data_line() {
    keep = hold_data_low || bus.pulls_data_low() ? kClock : kClock | kData;
    line = pc & keep;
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
  }

  const Clock& clock;
  const bool instant;
  const bool realtime;
  const uint8_t invert;
  const bool hold_data_low;
  const RequestMode request_mode;
  const uint64_t drop_after;
  const uint64_t low_water;

  // The machine's data latch starts with every bit set.
  uint8_t pc = (0xFF ^ invert) & (kClock | kData);  // levels the PC drives
  uint8_t keep = kClock | kData;                    // kClock alone while the board pulls data low
  uint8_t line = pc;                                // levels on the wires
  bool in_bus = false;                              // between a start and a stop condition
  uint8_t stream_shift = 0;
  int stream_bits = 0;
  bool request = true;
  bool ran_dry = false;  // the buffer played empty since the last byte arrived

  Decoder decoder;
  Chip chip;
  BusReceiver bus;
  std::unique_ptr<Capture> capture;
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
};

Board::Board(const SimSettings& settings, const Clock& clock, BoardFiles files)
    : impl_(std::make_unique<Impl>(settings, clock, std::move(files))) {}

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
}

void Board::end(bool wait) {
  Impl& b = *impl_;
  if (!b.realtime) return;
  if (wait && b.play_out()) return;
  const auto lock = b.hold();
  b.play_until_now();
  b.cut = true;
}

// Branches only on clock edges: whether a write changes the data line follows the stream's
// bits, which no branch predictor can guess.
void Board::on_data_write(uint8_t latch) {
  Impl& b = *impl_;
  const uint8_t was = b.line;
  b.pc = (latch ^ b.invert) & (kClock | kData);
  const uint8_t now = b.pc & b.keep;
  b.line = now;
  // Clock and data changing in one write is one event: the clock edge, with the new data.
  if (was & now & kClock) {
    if ((was ^ now) & kData) b.condition(now & kData);
  } else if (now & ~was & kClock) {
    b.clock_rose();
  } else if (was & ~now & kClock) {
    b.clock_fell();
  }
}

uint8_t Board::status() {
  Impl& b = *impl_;
  const auto lock = b.hold();
  if (!b.instant) {
    b.play_until_now();
    b.update_request();
  }
  const bool data_high = b.line & kData;
  const bool data_bit = data_high != (b.invert != 0);
  // The request line is low while requests are off, whatever its sense.
  const bool request_high = b.chip.takes_requests() && b.request == b.chip.request_active_high();
  return static_cast<uint8_t>(kIdleStatus | (data_bit ? kDataLine.sense : 0) |
                              (request_high ? kStatusRequest : 0));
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

uint8_t Board::reg(uint8_t index) const {
  const auto lock = impl_->hold();
  return impl_->chip.read(index);
}

void Board::flush_capture() {
  if (impl_->capture) impl_->capture->flush();
}

}  // namespace pcport::sim
