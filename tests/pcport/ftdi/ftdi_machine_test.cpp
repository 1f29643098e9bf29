// The FTDI machine on the played libftdi1: the commands it sends for each platform operation,
// what reaches the board, and every refusal's message.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "ftdi/listing.h"
#include "ftdi/machine.h"
#include "ftdi_fake.h"
#include "i2csubs.h"
#include "pcport/pcport.h"
#include "src/trace.h"
#include "support/files.h"
#include "support/vcd_decode.h"

namespace pcport_test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes song(size_t n) {
  Bytes bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + i / 256);
  return bytes;
}

// One level as the machine holds it on the adapter: its "set the low byte" 40 times, at least
// 150 ns each (6 us).
Bytes held(uint8_t pins, uint8_t driven) {
  Bytes bytes;
  for (int i = 0; i < 40; ++i) bytes.insert(bytes.end(), {0x80, pins, driven});
  return bytes;
}

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class FtdiMachine : public ::testing::Test {
 protected:
  void SetUp() override { reset_ftdi_fake(); }
  void TearDown() override {
    pcport::ftdi::stop();
    pcport::active = saved_;
  }

  // The machine on the played adapter, made the active one.
  const pcport::Machine* start(pcport::Settings settings = {}) {
    auto built = pcport::ftdi::start(settings, fake_library());
    if (auto* error = std::get_if<std::string>(&built)) {
      ADD_FAILURE() << *error;
      return nullptr;
    }
    machine_ = std::get<const pcport::Machine*>(built);
    pcport::active = machine_;
    return machine_;
  }
  std::string refusal(pcport::Settings settings = {}) {
    auto built = pcport::ftdi::start(settings, fake_library());
    auto* error = std::get_if<std::string>(&built);
    return error ? *error : "(started)";
  }

  const pcport::Machine* saved_ = pcport::active;
  const pcport::Machine* machine_ = nullptr;
};

TEST_F(FtdiMachine, StartsTheEngineWithBothLinesHighAndTwoMegahertz) {
  ASSERT_TRUE(start());
  EXPECT_EQ(ftdi_fake().log, (std::vector<std::string>{"open 0", "reset", "latency 2", "flush",
                                                       "bitmode 00 00", "flush", "bitmode 00 02"}));
  EXPECT_EQ(ftdi_fake().writes,
            (std::vector<Bytes>{{0xAA, 0x87},
                                {0x8A, 0x97, 0x8D, 0x85, 0x86, 0x0E, 0x00, 0x80, 0x01, 0x01}}));
  EXPECT_EQ(ftdi_fake().engine->clock_hz(), 2'000'000u);
  EXPECT_EQ(machine_->bios_table(0), 0x378);
  EXPECT_EQ(machine_->bios_table(1), 0);
}

TEST_F(FtdiMachine, WritesAreQueuedAndAStatusReadSendsThemWithOneRoundTrip) {
  ASSERT_TRUE(start());
  const size_t from = ftdi_fake().writes.size();
  machine_->write(0x378, 0xFE);  // clock low, data let go
  machine_->write(0x378, 0xFC);  // data driven low
  EXPECT_EQ(ftdi_fake().writes.size(), from);
  EXPECT_EQ(machine_->read(0x379), 0x77);  // data low, request up
  EXPECT_EQ(written_since(from), joined({held(0x02, 0x01), held(0x00, 0x03), {0x81, 0x87}}));
  machine_->write(0x378, 0xFF);
  EXPECT_EQ(machine_->read(0x379), 0x7F);
  EXPECT_EQ(machine_->read(0x378), 0xFF);  // the data register reads back as written
  EXPECT_EQ(machine_->read(0x279), 0xFF);  // no port there
  EXPECT_EQ(machine_->bios_status(0), (0x7F ^ 0x48) & 0xF8);
  EXPECT_EQ(machine_->bios_status(1), 0x08);
}

// A sender waiting on the request reads the same status again and again: from the third read
// on, each sleeps 1 ms first, as on a real port; a write in between ends the wait.
TEST_F(FtdiMachine, AStatusPollSleepsBeforeEachReadAfterTheSecond) {
  ASSERT_TRUE(start());
  auto read_costs_us = [&] {
    const uint64_t before = ftdi_fake().now_ns / 1000;
    machine_->read(0x379);
    return ftdi_fake().now_ns / 1000 - before;
  };
  const uint64_t first = read_costs_us();
  EXPECT_EQ(read_costs_us(), first);
  EXPECT_EQ(read_costs_us(), first + 1000);
  EXPECT_EQ(read_costs_us(), first + 1000);
  machine_->write(0x378, 0xFF);
  EXPECT_EQ(read_costs_us(), first);  // the queued write goes out with the read
}

TEST_F(FtdiMachine, EachStreamedByteIsAWaitTheByteAndAPinRead) {
  ASSERT_TRUE(start());
  const size_t from = ftdi_fake().writes.size();
  const Bytes bytes = {0x12, 0x34, 0x56};
  EXPECT_EQ(pcport::active->stream(0x378, bytes.data(), bytes.size()), 3u);
  EXPECT_EQ(written_since(from), (Bytes{0x80, 0x02, 0x03,                    //
                                        0x88, 0x11, 0x00, 0x00, 0x12, 0x81,  //
                                        0x88, 0x11, 0x00, 0x00, 0x34, 0x81,  //
                                        0x88, 0x11, 0x00, 0x00, 0x56, 0x81, 0x87}));
  EXPECT_EQ(ftdi_fake().engine->received(), bytes);
}

TEST_F(FtdiMachine, ALongStreamGoesInGroupsOf64WithTwoInTheAdapter) {
  ASSERT_TRUE(start());
  const size_t from = ftdi_fake().writes.size();
  const Bytes bytes = song(1000);
  EXPECT_EQ(pcport::active->stream(0x378, bytes.data(), bytes.size()), 1000u);
  EXPECT_EQ(ftdi_fake().engine->received(), bytes);
  // 1000 bytes: 15 groups of 64 and one of 40, each 6 command bytes a byte and a send-now.
  const Bytes all = written_since(from);
  EXPECT_EQ(all.size(), 3 + 1000 * 6 + 16);
  EXPECT_EQ(ftdi_fake().writes.size() - from, 16u);
  for (size_t i = from; i < ftdi_fake().writes.size(); ++i)
    EXPECT_LE(ftdi_fake().writes[i].size(), 1024u / 2) << "write " << i;
}

TEST_F(FtdiMachine, PinweaveHandsItsBufferToTheStream) {
  ASSERT_TRUE(start());
  pinweave::SetPrinterAddress(1);
  const Bytes bytes = song(300);
  const size_t from = ftdi_fake().writes.size();
  EXPECT_EQ(pinweave::I2CSendByteArray(bytes.data(), 300, 0x10, 0x00), 300);
  EXPECT_EQ(ftdi_fake().engine->received(), bytes);
  EXPECT_EQ(written_since(from).size(), 3 + 300 * 6 + 5);
  // A stop test of another kind is clocked bit by bit: it stops after the first byte, at which
  // the request reads up.
  EXPECT_EQ(pinweave::I2CSendByteArray(bytes.data(), 2, 0x10, 0x10), 1);
  EXPECT_EQ(ftdi_fake().engine->received().size(), 301u);
}

TEST_F(FtdiMachine, BusRoutinesReachTheChipsRegisters) {
  ASSERT_TRUE(start());
  pinweave::SetPrinterAddress(1);
  pinweave::I2CStart();
  ASSERT_TRUE(pinweave::I2CSendByte(0x86));
  ASSERT_TRUE(pinweave::I2CSendByte(0x20));
  ASSERT_TRUE(pinweave::I2CSendByte(0x5A));
  pinweave::I2CStop();
  pinweave::I2CStart();
  ASSERT_TRUE(pinweave::I2CSendByte(0x86));
  ASSERT_TRUE(pinweave::I2CSendByte(0x01));
  pinweave::I2CStart();
  ASSERT_TRUE(pinweave::I2CSendByte(0x87));
  EXPECT_EQ(pinweave::I2CReceiveByteNoAck(), 0xAC);
  pinweave::I2CStop();
  EXPECT_EQ(ftdi_fake().engine->board_register(0x20), 0x5A);
  // The chip took every transaction as the bus's timing lets it, and no pin fought its pull.
  EXPECT_EQ(ftdi_fake().engine->bus_refused(), 0u) << ftdi_fake().engine->first_bus_refusal();
  EXPECT_EQ(ftdi_fake().engine->contentions(), 0u);
}

// A 320 kbit/s song sent as the download engine sends it (wait for the request, then 256-byte
// chunks) to the board playing on the modelled clock, behind the timed adapter: it arrives
// whole, never underruns, and the path could carry it at least three times over (the bytes
// over the modelled time the adapter spent other than waiting for the board): the serial
// clock's share of that is what 2 MHz is chosen for.
TEST_F(FtdiMachine, A320kbitSongPlaysWithoutUnderrunAndThreeTimesItsRateToSpare) {
  const std::string bytes = support::read_file(SONG_320K);
  ASSERT_GT(bytes.size(), 300'000u);
  const Bytes song(bytes.begin(), bytes.end());
  ftdi_fake().board.sim.pace = pcport::Pace::virtual_clock;
  ASSERT_TRUE(start());
  MpsseBoard& engine = *ftdi_fake().engine;
  const uint64_t from_ns = engine.now_ns();
  for (size_t at = 0; at < song.size();) {
    while ((machine_->read(0x379) & pcport::kStatusRequest) == 0) {
    }
    at += machine_->stream(0x378, song.data() + at, std::min<size_t>(256, song.size() - at));
  }
  EXPECT_EQ(engine.received(), song);
  EXPECT_EQ(engine.summary().underruns, 0u);
  const double busy_s =
      static_cast<double>(engine.now_ns() - from_ns - engine.counts().waited_ns) / 1e9;
  const double could_carry = static_cast<double>(song.size()) / busy_s;
  EXPECT_GE(could_carry, 3 * 320'000 / 8) << "bytes a second";
}

// While the request stays up the engine never waits for the computer: the next group goes
// out as soon as the older one's answers are in, while the engine still runs the younger. A
// computer that refilled only once both groups were answered would find it idle each time.
std::vector<size_t> pending_at_writes;
int write_seeing_pending(ftdi_context* ftdi, const unsigned char* buf, int size) {
  pending_at_writes.push_back(ftdi_fake().engine->pending());
  return fake_library().write_data(ftdi, buf, size);
}

TEST_F(FtdiMachine, WhileTheRequestStaysUpTheEngineNeverIdles) {
  ftdi_fake().board.sim.pace = pcport::Pace::virtual_clock;
  ftdi_fake().board.sim.buffer = 1 << 20;  // never full: the request stays up
  static pcport::ftdi::Library watched = fake_library();
  watched.write_data = write_seeing_pending;
  auto built = pcport::ftdi::start({}, watched);
  ASSERT_TRUE(std::holds_alternative<const pcport::Machine*>(built));
  const pcport::Machine* machine = std::get<const pcport::Machine*>(built);
  const Bytes bytes = song(64 * 20);
  pending_at_writes.clear();
  ASSERT_EQ(machine->stream(0x378, bytes.data(), bytes.size()), bytes.size());
  ASSERT_EQ(pending_at_writes.size(), 20u);  // a group of 64 bytes each
  // The first two fill the window; each later one finds the engine at work.
  for (size_t i = 2; i < pending_at_writes.size(); ++i)
    EXPECT_GT(pending_at_writes[i], 0u) << "group " << i;
  EXPECT_EQ(ftdi_fake().engine->received(), bytes);
}

// The board's lines under the adapter, on the modelled time, as a logic analyser would take
// them: sigrok's decoder reads the register write and the IDENT read the bus routines made.
// The repeated start raises both lines in one write: the clock, driven, is up at once and the
// data line, let go, rises through its pull-up after it, which the bus sees as a stop and a
// new start (the read goes on from the index written before).
TEST_F(FtdiMachine, TheLinesDumpedDecodeWithSigrokToTheTransactionsSent) {
  if (!support::vcd_decoder_installed()) GTEST_SKIP() << "sigrok-cli is not installed";
  support::TempDir dir;
  ftdi_fake().board.sim.vcd = dir.file("lines.vcd");
  ASSERT_TRUE(start());
  pinweave::SetPrinterAddress(1);
  pinweave::I2CStart();
  ASSERT_TRUE(pinweave::I2CSendByte(0x86));
  ASSERT_TRUE(pinweave::I2CSendByte(0x20));
  ASSERT_TRUE(pinweave::I2CSendByte(0x5A));
  pinweave::I2CStop();
  pinweave::I2CStart();
  ASSERT_TRUE(pinweave::I2CSendByte(0x86));
  ASSERT_TRUE(pinweave::I2CSendByte(0x01));
  pinweave::I2CStart();
  ASSERT_TRUE(pinweave::I2CSendByte(0x87));
  EXPECT_EQ(pinweave::I2CReceiveByte(), 0xAC);
  pinweave::I2CStop();
  pcport::active->read(0x379);
  pcport::ftdi::stop();
  ftdi_fake().engine.reset();  // the board writes its dump out
  EXPECT_EQ(support::decoded_bus(support::read_file(dir.file("lines.vcd"))),
            (std::vector<std::string>{"Start",
                                      "Write",
                                      "Address write: 86",
                                      "ACK",
                                      "Data write: 20",
                                      "ACK",
                                      "Data write: 5A",
                                      "ACK",
                                      "Stop",
                                      "Start",
                                      "Write",
                                      "Address write: 86",
                                      "ACK",
                                      "Data write: 01",
                                      "ACK",
                                      "Stop",
                                      "Start",
                                      "Read",
                                      "Address read: 87",
                                      "ACK",
                                      "Data read: AC",
                                      "NACK",
                                      "Stop"}));
}

// The request falls whenever the board's buffer is full and rises once it has played down to
// its low water. A refill as long as the slowest song's (128 bytes at 8 kbit/s, 128 ms; here
// 2048 bytes of frameless data at 128 kbit/s) is no stall: the stream waits it out, however
// often, and nothing is set up again.
TEST_F(FtdiMachine, ALongRefillOfTheBoardsBufferDoesNotEndTheStream) {
  ftdi_fake().board.sim.pace = pcport::Pace::virtual_clock;
  ftdi_fake().board.sim.buffer = 4096;
  ftdi_fake().board.sim.low_water = 2048;
  ASSERT_TRUE(start());
  const size_t set_ups = ftdi_fake().log.size();
  const Bytes bytes = song(4096 + 3 * 2048);
  const uint64_t from_ns = ftdi_fake().engine->now_ns();
  EXPECT_EQ(machine_->stream(0x378, bytes.data(), bytes.size()), bytes.size());
  EXPECT_EQ(ftdi_fake().engine->received(), bytes);
  EXPECT_EQ(ftdi_fake().log.size(), set_ups) << ftdi_fake().log.back();
  // Three refills of 128 ms each: the waits were real ones.
  EXPECT_GE(ftdi_fake().engine->now_ns() - from_ns, 3 * 128'000'000u);
}

TEST_F(FtdiMachine, AStreamToAChipThatStopsAskingEndsAndTheAdapterGoesOn) {
  ftdi_fake().board.sim.drop_after_bytes = 100;
  ftdi_fake().board.sim.request = pcport::RequestMode::drop_after;
  ASSERT_TRUE(start());
  const Bytes bytes = song(256);
  EXPECT_EQ(pcport::active->stream(0x378, bytes.data(), bytes.size()), 100u);
  EXPECT_EQ(ftdi_fake().engine->received(), Bytes(bytes.begin(), bytes.begin() + 100));
  EXPECT_FALSE(ftdi_fake().engine->stuck());
  // The commands still queued were dropped before the engine left MPSSE, so none left as
  // serial data on the clock line, and the board took nothing more.
  EXPECT_EQ(ftdi_fake().engine->counts().serial_bytes, 0u);
  EXPECT_EQ(ftdi_fake().engine->summary().bytes_received, 100u);
  // The adapter answers again, the board's bus idle and both lines high.
  EXPECT_EQ(pcport::active->read(0x379), 0x6F);
  pinweave::SetPrinterAddress(1);
  pinweave::I2CStart();
  EXPECT_TRUE(pinweave::I2CSendByte(0x86));
  pinweave::I2CStop();
}

TEST_F(FtdiMachine, AnAdapterUnpluggedInAStreamEndsItWithTheCountSentAndTheMessage) {
  ASSERT_TRUE(start());
  // Two groups, the first one's answers, a third group, then it is gone: the count is the
  // bytes whose answers came.
  ftdi_fake().writes_left = 3;
  const Bytes bytes = song(1000);
  testing::internal::CaptureStderr();
  const size_t sent = pcport::active->stream(0x378, bytes.data(), bytes.size());
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(sent, 64u);
  EXPECT_EQ(told,
            "pcport: PCPORT_MACHINE=ftdi: the FT232H at d:001/004 stopped answering while "
            "streaming (usb bulk write failed); it was unplugged or lost power: plug it in again "
            "and start the program again\n");
  EXPECT_EQ(pcport::active->read(0x379), 0x6F);  // the request down: the sender waits
  EXPECT_EQ(pcport::active->stream(0x378, bytes.data(), 1), 0u);
}

// The adapter waits for the request before the first byte too: PINWEAVE's stream returns 0,
// not the port loop's 1, when no byte went out.
TEST_F(FtdiMachine, PinweavesStreamReturnsZeroWhenNoByteWentOut) {
  struct Case {
    const char* name;
    pcport::RequestMode request;
    long writes_left;  // -1: the adapter stays
  };
  for (const Case& c : {Case{"the request never rises", pcport::RequestMode::held_low, -1},
                        Case{"the adapter is gone", pcport::RequestMode::normal, 0}}) {
    SCOPED_TRACE(c.name);
    reset_ftdi_fake();
    ftdi_fake().board.sim.request = c.request;
    ASSERT_TRUE(start());
    ftdi_fake().writes_left = c.writes_left;
    pinweave::SetPrinterAddress(1);
    const Bytes bytes = song(256);
    testing::internal::CaptureStderr();
    EXPECT_EQ(pinweave::I2CSendByteArray(bytes.data(), 256, 0x10, 0x00), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ftdi_fake().engine->received(), Bytes{});
    pcport::ftdi::stop();
  }
}

struct RefusalCase {
  const char* name;
  std::vector<FakeAdapter> adapters;
  std::string choice;
  std::string message;
};

FakeAdapter with(FakeAdapter a, void (*change)(FakeAdapter&)) {
  change(a);
  return a;
}

void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

class FtdiRefusal : public FtdiMachine, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(FtdiRefusal, SaysWhatIsWrongAndWhatToDo) {
  ftdi_fake().adapters = GetParam().adapters;
  pcport::Settings settings;
  settings.ftdi.adapter = GetParam().choice;
  EXPECT_EQ(refusal(settings), GetParam().message);
  // Nothing moved a line: at most the engine was asked to answer.
  for (const Bytes& write : ftdi_fake().writes) EXPECT_EQ(write, (Bytes{0xAA, 0x87}));
}

const std::string kSecond = "FT1SECND";

INSTANTIATE_TEST_SUITE_P(
    Cases, FtdiRefusal,
    ::testing::Values(
        RefusalCase{"NoAdapter",
                    {},
                    "",
                    "PCPORT_MACHINE=ftdi: no FT232H or FT2232H adapter is plugged in; plug one "
                    "in (pcport_ports lists what is found)"},
        RefusalCase{"OnlyAnFt232r",
                    {ft232r()},
                    "",
                    "PCPORT_MACHINE=ftdi: the FT232R at d:001/004 has no MPSSE engine to clock "
                    "the board's lines; use an FT232H or FT2232H adapter"},
        RefusalCase{"NoPermission",
                    {with({},
                          [](FakeAdapter& a) {
                            a.open_result = -4;
                            a.access = EACCES;
                          })},
                    "",
                    "PCPORT_MACHINE=ftdi: no permission to open the FT232H at d:001/004 "
                    "(/dev/bus/usb/001/004); install the udev rule of the museload package (or "
                    "copy 60-museload-ftdi.rules into /etc/udev/rules.d/), then unplug the "
                    "adapter and plug it in again"},
        RefusalCase{"HeldByAnotherProgram",
                    {with({},
                          [](FakeAdapter& a) {
                            a.open_result = -5;
                            a.driver = "usbfs";
                          })},
                    "",
                    "PCPORT_MACHINE=ftdi: the FT232H at d:001/004 is held by another program; "
                    "end it (`sudo fuser -v /dev/bus/usb/001/004` names it) and start again"},
        RefusalCase{"KernelDriverStays",
                    {with({},
                          [](FakeAdapter& a) {
                            a.open_result = -5;
                            a.driver = "ftdi_sio";
                          })},
                    "",
                    "PCPORT_MACHINE=ftdi: the kernel's driver ftdi_sio holds the FT232H at "
                    "d:001/004 and libftdi1 could not detach it (unable to claim usb device. "
                    "Make sure the default FTDI driver is not in use); unload it with `sudo "
                    "modprobe -r ftdi_sio`, then start again"},
        RefusalCase{"EngineDoesNotAnswer",
                    {with({}, [](FakeAdapter& a) { a.no_mpsse = true; })},
                    "",
                    "PCPORT_MACHINE=ftdi: the FT232H at d:001/004 does not answer as an MPSSE "
                    "engine (); unplug it, plug it in again and start again"},
        RefusalCase{"TwoAdaptersAndNoChoice",
                    {FakeAdapter{}, with(ft2232h(), [](FakeAdapter& a) { a.address = 5; })},
                    "",
                    "PCPORT_MACHINE=ftdi: several adapters are plugged in (FT232H at d:001/004 "
                    "serial FT1ABCDE, FT2232H at d:001/005 serial FT2ABCDE); choose one with "
                    "PCPORT_FTDI=d:001/004"},
        RefusalCase{"ChoiceFindsNone",
                    {FakeAdapter{}},
                    "s:0x0403:0x6014:NOSUCH",
                    "PCPORT_FTDI=\"s:0x0403:0x6014:NOSUCH\": no such adapter; found FT232H at "
                    "d:001/004 serial FT1ABCDE; name one of them"},
        RefusalCase{"ChoiceOfAnFt232r",
                    {FakeAdapter{}, with(ft232r(), [](FakeAdapter& a) { a.address = 7; })},
                    "d:001/007",
                    "PCPORT_MACHINE=ftdi: the FT232R at d:001/007 has no MPSSE engine to clock "
                    "the board's lines; use an FT232H or FT2232H adapter"},
        RefusalCase{"BadChoice",
                    {FakeAdapter{}},
                    "x:1",
                    "PCPORT_FTDI=\"x:1\" is not valid: expected i:VENDOR:PRODUCT, "
                    "s:VENDOR:PRODUCT:SERIAL or d:BUS/DEVICE (i:0x0403:0x6014, "
                    "s:0x0403:0x6014:FT1ABCDE, d:001/004; pcport_ports lists them)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FtdiMachine, AChoiceBySerialOrPlaceOpensThatAdapter) {
  ftdi_fake().adapters = {FakeAdapter{}, with(ft2232h(), [](FakeAdapter& a) { a.address = 9; })};
  pcport::Settings settings;
  settings.ftdi.adapter = "s:0x0403:0x6010:FT2ABCDE";
  ASSERT_TRUE(start(settings));
  EXPECT_EQ(ftdi_fake().opened, 1);
  EXPECT_EQ(ftdi_fake().log.front(), "interface 0");  // channel A of the two
  pcport::ftdi::stop();
  reset_ftdi_fake();
  ftdi_fake().adapters = {FakeAdapter{}, with(ft2232h(), [](FakeAdapter& a) { a.address = 9; })};
  settings.ftdi.adapter = "d:1/4";
  ASSERT_TRUE(start(settings));
  EXPECT_EQ(ftdi_fake().opened, 0);
}

TEST_F(FtdiMachine, TheAdapterStandsForThePortTheSettingNames) {
  pcport::Settings settings;
  settings.ftdi.port = 0x278;
  ASSERT_TRUE(start(settings));
  EXPECT_EQ(machine_->bios_table(0), 0x278);
  EXPECT_EQ(machine_->read(0x279), 0x7F);
  EXPECT_EQ(machine_->read(0x379), 0xFF);
}

TEST_F(FtdiMachine, TheTraceHasAStreamAsOneLineAndPassesItOn) {
  ASSERT_TRUE(start());
  pcport::trace::route(machine_);
  pcport::trace::memory_begin();
  ASSERT_NE(pcport::active, machine_);
  pinweave::SetPrinterAddress(1);
  const Bytes bytes = song(256);
  EXPECT_EQ(pinweave::I2CSendByteArray(bytes.data(), 256, 0x10, 0x00), 256);
  pcport::active->write(0x378, 0xFF);
  EXPECT_EQ(pcport::trace::memory_take(), (pcport::TraceLines{"S 0378 256 256", "W 0378 FF"}));
  pcport::trace::route(saved_);
}

// A serial that cannot be read without access and one that a blank EEPROM does not hold are
// told apart.
TEST(FtdiListing, SaysWhatIsKnownOfEachAdaptersSerial) {
  struct Case {
    FakeAdapter adapter;
    std::string says;
  };
  FakeAdapter locked;
  locked.access = EACCES;
  FakeAdapter blank;
  blank.serial.clear();
  for (const Case& c : {Case{FakeAdapter{},
                             "serial FT1ABCDE\n    MPSSE: can drive the board; "
                             "this user may open it: yes\n"},
                        Case{locked,
                             "serial unknown\n    MPSSE: can drive the board; this user "
                             "may open it: no (Permission denied; the package's udev "
                             "rule gives it to the user at the seat)\n"},
                        Case{blank,
                             "serial none (its EEPROM is blank)\n    MPSSE: can drive "
                             "the board; this user may open it: yes\n"}}) {
    reset_ftdi_fake();
    ftdi_fake().adapters = {c.adapter};
    const pcport::PortListing listing =
        pcport::ftdi::list_adapters(pcport::Settings{}, false, fake_library());
    EXPECT_EQ(listing.text,
              "USB adapters (PCPORT_MACHINE=ftdi):\n  FT232H at d:001/004 (0403:6014), " + c.says);
  }
}

TEST(FtdiLibrary, AMissingLibraryIsNamedWithItsFix) {
  auto loaded = pcport::ftdi::load_library("libftdi1-absent.so.2");
  ASSERT_TRUE(std::holds_alternative<std::string>(loaded));
  EXPECT_EQ(std::get<std::string>(loaded),
            "PCPORT_MACHINE=ftdi: libftdi1 cannot be loaded (libftdi1-absent.so.2: cannot open "
            "shared object file: No such file or directory); install it with `sudo apt-get "
            "install libftdi1-2`");
}

TEST(FtdiLibrary, TheSystemsLibraryHasEveryEntry) {
  auto loaded = pcport::ftdi::load_library("libftdi1.so.2");
  EXPECT_TRUE(std::holds_alternative<const pcport::ftdi::Library*>(loaded))
      << std::get<std::string>(loaded);
}

}  // namespace
}  // namespace pcport_test
