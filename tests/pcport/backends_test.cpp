// Every machine in the table of backends, each on a played system, held to the seam's
// promises: its word is its own, a start that cannot be had is refused in one line before any
// line moves, a stop is taken once however often it is asked, a second start takes the first
// down, the BIOS table is the one given, an address of no port is an empty bus, and a send to
// the board takes exactly the bytes the board asked for and reports how many, through the
// machine's stream where it has one.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ftdi/machine.h"
#include "ftdi_fake.h"
#include "hw/machine.h"
#include "hw_fake_system.h"
#include "i2csubs.h"
#include "pcport/pcport.h"
#include "sim/machine.h"
#include "src/backends.h"
#include "src/listing.h"
#include "support/files.h"

namespace {

using Bytes = std::vector<uint8_t>;
using pcport::Settings;

// The capture file of the simulated board, in the running test's folder.
std::string capture_path;

struct Refusal {
  const char* what;
  void (*make)(Settings& settings);
};

// A machine on a played system: the doubles that stand in for what it stands on, and what
// can be seen of them.
struct Played {
  pcport::MachineKind kind;
  // Settings and doubles for a start that works, with a board where the machine has one.
  void (*ready)(Settings& settings);
  // The machine's start on the played system.
  pcport::Built (*start)(const Settings& settings);
  std::vector<Refusal> refusals;
  // Whether anything has reached a line of the port or adapter since ready().
  bool (*lines_moved)();
  // Whether the machine still holds a port, an adapter or a board.
  bool (*holds)();
  // Everything that has reached the played system, to compare before and after.
  std::string (*seen)();
  // The board behind the machine (null: it has none) and every byte it took from the stream.
  pcport::SimSettings* (*board)(Settings& settings);
  Bytes (*received)();
};

void PrintTo(const Played* played, std::ostream* os) {
  *os << pcport::backend(played->kind).name;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

const Played kSim = {
    .kind = pcport::MachineKind::sim,
    .ready =
        [](Settings& s) {
          s.sim.pace = pcport::Pace::instant;
          s.sim.capture = capture_path;
        },
    .start = [](const Settings& s) { return pcport::sim::backend.start(s); },
    .refusals = {{"a capture file that cannot be made",
                  [](Settings& s) { s.sim.capture = capture_path + ".d/capture"; }},
                 {"a board state that cannot be read",
                  [](Settings& s) { s.sim.board_state = "/"; }}},
    // The simulated PC's lines are its board's: none can have moved while there is none.
    .lines_moved = [] { return pcport::sim::machine_board() != nullptr; },
    .holds = [] { return pcport::sim::machine_board() != nullptr; },
    .seen = [] { return support::read_file(capture_path); },
    .board = [](Settings& s) { return &s.sim; },
    .received =
        [] {
          pcport::sim::machine_board()->flush_capture();
          const std::string bytes = support::read_file(capture_path);
          return Bytes(bytes.begin(), bytes.end());
        },
};

const Played kHw = {
    .kind = pcport::MachineKind::hw,
    .ready =
        [](Settings&) {
          pcport_test::reset_fake();
          pcport_test::fake().ports = {
              {.name = "parport0", .base = 0x378, .filename = "/dev/parport0"},
              {.name = "parport1", .base = 0x278, .filename = "/dev/parport1"}};
        },
    .start = [](const Settings& s) { return pcport::hw::start(s, pcport_test::fake_system()); },
    .refusals = {{"no port at all", [](Settings&) { pcport_test::fake().ports.clear(); }},
                 {"the second port held by another program",
                  [](Settings&) {
                    auto& ports = pcport_test::fake().ports;
                    ports[1] = pcport_test::held_elsewhere(ports[1]);
                  }},
                 {"a map naming no port", [](Settings& s) { s.hw.port_map = "0x378=parport7"; }}},
    .lines_moved = [] { return !pcport_test::line_writes().empty(); },
    .holds =
        [] { return pcport_test::fake().open_now != 0 || pcport_test::fake().claimed_now != 0; },
    .seen = [] { return joined(pcport_test::fake().log); },
    .board = [](Settings&) -> pcport::SimSettings* { return nullptr; },
    .received = [] { return Bytes{}; },
};

const Played kFtdi = {
    .kind = pcport::MachineKind::ftdi,
    .ready =
        [](Settings&) {
          pcport_test::reset_ftdi_fake();
          pcport_test::ftdi_fake().board.sim.pace = pcport::Pace::instant;
        },
    .start = [](const Settings& s) { return pcport::ftdi::start(s, pcport_test::fake_library()); },
    .refusals = {{"no adapter", [](Settings&) { pcport_test::ftdi_fake().adapters.clear(); }},
                 {"an adapter this user may not open",
                  [](Settings&) {
                    auto& adapter = pcport_test::ftdi_fake().adapters[0];
                    adapter.open_result = -4;
                    adapter.access = EACCES;
                  }},
                 {"an adapter whose engine never answers",
                  [](Settings&) { pcport_test::ftdi_fake().adapters[0].no_mpsse = true; }},
                 {"a setting naming another adapter",
                  [](Settings& s) { s.ftdi.adapter = "s:0x0403:0x6014:OTHER"; }}},
    // The engine has run nothing but the exchange that finds it answering.
    .lines_moved =
        [] {
          const auto& engine = pcport_test::ftdi_fake().engine;
          return engine && engine->counts().commands > engine->counts().bad_commands;
        },
    .holds =
        [] {
          const auto& log = pcport_test::ftdi_fake().log;
          return pcport_test::ftdi_fake().opened >= 0 && (log.empty() || log.back() != "close");
        },
    .seen =
        [] {
          return joined(pcport_test::ftdi_fake().log) +
                 std::to_string(pcport_test::ftdi_fake().writes.size()) + " writes\n";
        },
    .board = [](Settings&) { return &pcport_test::ftdi_fake().board.sim; },
    .received = [] { return pcport_test::ftdi_fake().engine->received(); },
};

const std::vector<const Played*> kEveryMachine = {&kSim, &kHw, &kFtdi};

const Played* played_for(pcport::MachineKind kind) {
  for (const Played* played : kEveryMachine) {
    if (played->kind == kind) return played;
  }
  return nullptr;
}

std::vector<const Played*> with_a_board() {
  std::vector<const Played*> rows;
  Settings settings;
  for (const Played* played : kEveryMachine) {
    if (played->board(settings) != nullptr) rows.push_back(played);
  }
  return rows;
}

std::string row_name(const ::testing::TestParamInfo<const Played*>& info) {
  return pcport::backend(info.param->kind).name;
}

TEST(Backends, EveryMachineHasItsOwnWordAndAPlayedSystemHere) {
  std::set<std::string> words;
  for (const pcport::BackendRow& row : pcport::backends()) {
    const std::string word = row.backend->name;
    SCOPED_TRACE(word);
    EXPECT_TRUE(words.insert(word).second) << "two machines share the word";
    EXPECT_NE(std::string(row.backend->help), "");
    EXPECT_EQ(&pcport::backend(row.kind), row.backend);
    EXPECT_NE(played_for(row.kind), nullptr) << "a new machine needs a played row in this test";
    // The word chooses the machine, whatever its case.
    std::string upper = word;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& given : {word, upper}) {
      auto parsed = pcport::parse_settings([&](const char* name) {
        return std::string(name) == "PCPORT_MACHINE" ? given.c_str() : nullptr;
      });
      ASSERT_TRUE(std::holds_alternative<Settings>(parsed)) << std::get<std::string>(parsed);
      EXPECT_EQ(std::get<Settings>(parsed).machine, row.kind);
    }
  }
}

// The paragraph of `text` that starts with the line `first`, up to the next line starting
// with `next`.
std::string paragraph(const std::string& text, const std::string& first, const std::string& next) {
  const size_t start = text.find(first);
  if (start == std::string::npos) return "";
  const size_t end = text.find(next, start + first.size());
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The help the programs print is written from the table; the pages are not, so each must name
// every machine.
TEST(Backends, EveryMachineIsInTheManualAndTheReadme) {
  const std::string manual = paragraph(support::read_file(SOURCE_DIR "/docs/man/museload.1"),
                                       "\n.B PCPORT_MACHINE\n", "\n.TP\n");
  const std::string readme =
      paragraph(support::read_file(SOURCE_DIR "/README.md"), "| `PCPORT_MACHINE` |", "\n");
  ASSERT_NE(manual, "");
  ASSERT_NE(readme, "");
  for (const pcport::BackendRow& row : pcport::backends()) {
    const std::string word = row.backend->name;
    EXPECT_NE(manual.find("\n.B " + word + "\n"), std::string::npos) << word << " in\n" << manual;
    EXPECT_NE(readme.find("`" + word + "`"), std::string::npos) << word << " in\n" << readme;
  }
}

// Three machines as the listing sees them: one that stands on nothing of this computer, and
// two that list what they find, each saying whether it was the one chosen.
pcport::PortListing parallel_ports(const Settings&, bool chosen) {
  return {.text = std::string("ports") + (chosen ? " (chosen)" : "") + "\n",
          .problems = {"no port"},
          .status = 1};
}
pcport::PortListing adapters(const Settings&, bool chosen) {
  return {.text = std::string("adapters") + (chosen ? " (chosen)" : "") + "\n",
          .problems = {"no library"},
          .status = 2};
}
// Never started: the listing asks only for what they find.
const pcport::Backend kListsNothing = {
    .name = "a", .help = "lists nothing", .start = nullptr, .stop = nullptr};
const pcport::Backend kListsPorts = {
    .name = "b", .help = "lists ports", .start = nullptr, .stop = nullptr, .list = parallel_ports};
const pcport::Backend kListsAdapters = {
    .name = "c", .help = "lists adapters", .start = nullptr, .stop = nullptr, .list = adapters};
const pcport::BackendRow kListingRows[] = {
    {.kind = pcport::MachineKind::sim, .backend = &kListsNothing},
    {.kind = pcport::MachineKind::hw, .backend = &kListsPorts},
    {.kind = pcport::MachineKind::ftdi, .backend = &kListsAdapters},
};

TEST(Listing, ShowsEveryMachinesFindingsAndTheChosenOnesDecide) {
  const struct {
    pcport::MachineKind chosen;
    const char* text;
    std::vector<std::string> problems;
    int status;
  } cases[] = {
      // A machine that lists nothing leaves the verdict to the first that lists.
      {pcport::MachineKind::sim, "ports\nadapters\n", {"no port"}, 1},
      {pcport::MachineKind::hw, "ports (chosen)\nadapters\n", {"no port"}, 1},
      {pcport::MachineKind::ftdi, "ports\nadapters (chosen)\n", {"no library"}, 2},
  };
  for (const auto& c : cases) {
    Settings settings;
    settings.machine = c.chosen;
    SCOPED_TRACE(pcport::backend(c.chosen).name);
    const pcport::PortListing listing = pcport::list_ports(settings, kListingRows);
    EXPECT_EQ(listing.text, c.text);
    EXPECT_EQ(listing.problems, c.problems);
    EXPECT_EQ(listing.status, c.status);
  }
}

class Backend : public ::testing::TestWithParam<const Played*> {
 protected:
  void SetUp() override {
    capture_path = folder_.file("capture");
    played().ready(settings_);
  }
  void TearDown() override {
    pcport::active = saved_;
    backend().stop();
  }

  const Played& played() const { return *GetParam(); }
  const pcport::Backend& backend() const { return pcport::backend(played().kind); }

  const pcport::Machine* start() {
    auto built = played().start(settings_);
    if (auto* error = std::get_if<std::string>(&built)) {
      ADD_FAILURE() << *error;
      return nullptr;
    }
    return std::get<const pcport::Machine*>(built);
  }

  support::TempDir folder_;
  Settings settings_;
  const pcport::Machine* saved_ = pcport::active;
};

TEST_P(Backend, RefusesAStartInOneLineBeforeAnyLineMoves) {
  for (const Refusal& refusal : played().refusals) {
    SCOPED_TRACE(refusal.what);
    Settings settings = settings_;
    played().ready(settings);
    refusal.make(settings);
    auto built = played().start(settings);
    ASSERT_TRUE(std::holds_alternative<std::string>(built));
    const std::string& why = std::get<std::string>(built);
    EXPECT_NE(why, "");
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    EXPECT_FALSE(played().lines_moved());
    EXPECT_FALSE(played().holds());
  }
}

TEST_P(Backend, StopsOnceHoweverOftenItIsStopped) {
  ASSERT_TRUE(start());
  EXPECT_TRUE(played().holds());
  backend().stop();
  EXPECT_FALSE(played().holds());
  const std::string after_one = played().seen();
  backend().stop();
  EXPECT_EQ(played().seen(), after_one);
}

TEST_P(Backend, ASecondStartTakesTheFirstDown) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(start());
  backend().stop();
  EXPECT_FALSE(played().holds());
}

TEST_P(Backend, ReportsTheBiosTableItIsGiven) {
  settings_.bios = {0x3BC, 0, 0x278};
  settings_.bios_set = true;
  const pcport::Machine* machine = start();
  ASSERT_TRUE(machine);
  EXPECT_EQ(machine->bios_table(0), 0x3BC);
  EXPECT_EQ(machine->bios_table(1), 0);
  EXPECT_EQ(machine->bios_table(2), 0x278);
}

TEST_P(Backend, AnAddressOfNoPortTakesWritesWithoutEffectAndReadsAnEmptyBus) {
  const pcport::Machine* machine = start();
  ASSERT_TRUE(machine);
  const std::string before = played().seen();
  for (uint16_t address : {0x300, 0x301}) {
    machine->write(address, 0x00);
    EXPECT_EQ(machine->read(address), 0xFF) << address;
  }
  EXPECT_EQ(played().seen(), before);
}

INSTANTIATE_TEST_SUITE_P(EveryMachine, Backend, ::testing::ValuesIn(kEveryMachine), row_name);

using BoardBehind = Backend;

// Through PINWEAVE's bulk send, which hands the bytes to the machine's stream where it has
// one and clocks them out itself where not: either way the board takes what it asked for.
TEST_P(BoardBehind, TakesExactlyTheBytesItAsksForAndTheSendSaysHowMany) {
  Bytes song(300);
  for (size_t i = 0; i < song.size(); ++i) song[i] = static_cast<uint8_t>(i * 13 + 7);
  const struct {
    const char* what;
    uint64_t asked;  // bytes after which the board stops asking; 0: it never stops
    size_t sent;
  } cases[] = {{"a board that takes the whole song", 0, 300},
               {"a board that stops asking after 100 bytes", 100, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Settings settings = settings_;
    played().ready(settings);
    pcport::SimSettings& board = *played().board(settings);
    board.buffer = 512;
    if (c.asked != 0) {
      board.request = pcport::RequestMode::drop_after;
      board.drop_after_bytes = c.asked;
    }
    auto built = played().start(settings);
    ASSERT_TRUE(std::holds_alternative<const pcport::Machine*>(built));
    pcport::active = std::get<const pcport::Machine*>(built);
    pinweave::SetPrinterAddress(1);
    EXPECT_EQ(pinweave::I2CSendByteArray(song.data(), static_cast<int32_t>(song.size()),
                                         pcport::kStatusRequest, 0),
              static_cast<int32_t>(c.sent));
    EXPECT_EQ(played().received(), Bytes(song.begin(), song.begin() + c.sent));
    // A machine that counts says what its board took; one that cannot reports nothing.
    if (backend().summary != nullptr) {
      EXPECT_EQ(backend().summary().bytes_received, c.sent);
    }
    pcport::active = saved_;
    backend().stop();
  }
}

// The played real ports have no board behind them; hw/ checks what they write line by line.
INSTANTIATE_TEST_SUITE_P(EveryMachineWithABoard, BoardBehind, ::testing::ValuesIn(with_a_board()),
                         row_name);

}  // namespace
