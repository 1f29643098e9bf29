// send: the files one after the other through MUSELOAD's download engine, with nothing
// between them but the time it takes to open the next.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <ostream>
#include <vector>

#include "bus.h"
#include "chip.h"
#include "commands.h"
#include "config.h"
#include "download.h"
#include "files.h"
#include "pcport/printable.h"
#include "port.h"
#include "progress.h"
#include "realtime.h"
#include "stop.h"
#include "stop_signals.h"

namespace museload::cli {

namespace {

// A board that asks for nothing for this long is most likely not set up; the user is told
// once what to do, and the transfer goes on waiting.
constexpr int64_t kQuietBoardUs = 3'000'000;
// How long a board may ask for nothing before send gives up, when no user is there to stop
// it (standard input is no terminal) and --timeout says nothing.
constexpr double kUnattendedTimeout = 30;

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", seconds);
  return text;
}

class LineControl : public TransferControl {
 public:
  // `timeout_us`: how long a board may ask for nothing, 0 for ever.
  LineControl(Io& io, Progress& progress, const std::string& name, int64_t timeout_us)
      : io_(io), progress_(progress), name_(name), timeout_us_(timeout_us) {}

  void progress(int64_t next_pos, int64_t) override {
    progress_.update(next_pos - 1);
    took_at_ = now_us(io_);
    out_failed_ = out_error(io_) != 0;
  }

  bool cancel_requested() override {
    const int64_t quiet = now_us(io_) - took_at_;
    if (!told_ && quiet >= kQuietBoardUs) {
      told_ = true;
      // On a terminal the progress line is left first, so the message stands on its own.
      io_.err << (io_.terminal ? "\n" : "") << "museload-cli send: " << name_
              << ": the board has asked for no data for " << seconds_text(kQuietBoardUs / 1e6)
              << ": is its chip set up? ('museload-cli init CONFIG'); Ctrl+C stops\n"
              << std::flush;
    }
    timed_out_ = timeout_us_ > 0 && quiet >= timeout_us_;
    // A stop signal, an output that can no longer be written, or a board silent too long.
    return stop_signal() != 0 || out_failed_ || timed_out_;
  }

  bool timed_out() const { return timed_out_; }

 private:
  Io& io_;
  Progress& progress_;
  const std::string& name_;
  const int64_t timeout_us_;
  int64_t took_at_ = now_us(io_);
  bool told_ = false;
  bool timed_out_ = false;
  bool out_failed_ = false;  // looked at once a chunk, not at every status read
};

// A configuration is small: a larger file is not looked at as one.
constexpr int64_t kConfigLook = 64 * 1024;

// Why a file cannot be sent, or empty when it opened.
std::string open_song(RawFile& file, const std::string& path, int64_t& length) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (S_ISFIFO(st.st_mode)) return "is a pipe: save it to a file first";
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  if (st.st_size == 0) return "is empty: there is nothing to send";
  if (!file.open(path)) return std::strerror(errno);
  length = static_cast<int64_t>(st.st_size);
  // The chip's configuration is no song: its text would reach the decoder as sound. It is
  // looked at through a file of its own, so the song's reads start afresh.
  if (length > kConfigLook) return {};
  std::string whole(static_cast<size_t>(length), '\0');
  RawFile look;
  if (look.open(path) &&
      look.read_at(1, reinterpret_cast<uint8_t*>(whole.data()), whole.size()) == length &&
      is_text_config(whole))
    return "is a text configuration of the chip, not a song: set the chip up with "
           "'museload-cli init " +
           pcport::printable(path) + "'";
  return {};
}

struct Song {
  std::string path;
  int64_t length = -1;  // -1: not opened
  int64_t sent = 0;
  bool started = false;
};

void tell_how_far(Io& io, const std::vector<Song>& songs, int signal) {
  io.out << "Stopped by " << signal_name(signal) << ":\n";
  for (const Song& song : songs) {
    io.out << "  " << pcport::printable(song.path) << ": ";
    if (!song.started)
      io.out << "not sent\n";
    else if (song.length < 0)
      io.out << "could not be read\n";
    else if (song.sent == song.length)
      io.out << "all " << song.length << " bytes sent\n";
    else
      io.out << song.sent << " of " << song.length << " bytes sent\n";
  }
}

struct Arguments {
  PortOption port;
  std::vector<std::string> paths;
  std::optional<double> timeout;  // seconds; 0: waits on
};

int send(Io& io, const Arguments& arguments) {
  const PortOption& port = arguments.port;
  const double timeout = arguments.timeout.value_or(io.in_terminal ? 0 : kUnattendedTimeout);
  if (port.inverted)
    throw UsageError(
        "--inverted: the stream goes out in PINWEAVE's normal polarity only, so "
        "send needs a board wired straight to the port");
  // A song that is one of the platform's files would be emptied or replaced by the start,
  // which the first port access makes: each is checked before it.
  for (const std::string& path : arguments.paths) {
    if (const std::string clash = output_clash(path); !clash.empty())
      throw Failure(pcport::printable(path) + ": is " + clash +
                    ", which the platform writes: name another song or another file there");
  }
  const uint8_t code = use_port(io, port);
  // With nothing on the port the request line floats high: the bytes would stream at full
  // speed into nothing. The chip's address tells a board that is there.
  if (!bus::wake(chip::kAddress))
    throw Failure("no board answered on " + port_name(code) + " (the decoder chip at address " +
                  chip::address_text() + " acknowledged none of " +
                  std::to_string(bus::kWakeTries) +
                  " addressings): is it on another port, or behind an inverting interface? "
                  "'museload-cli detect' and 'museload-cli detect --inverted' look for it, "
                  "'museload-cli lines' tests the cable");
  std::vector<Song> songs;
  for (const std::string& path : arguments.paths) songs.push_back({path});
  // The board holds a few milliseconds: the stream runs at a raised priority where allowed.
  const RealtimeThread realtime;
  bool all_sent = true;
  for (Song& song : songs) {
    if (stop_signal() || out_error(io)) break;
    song.started = true;
    RawFile file;
    const std::string why = open_song(file, song.path, song.length);
    if (!why.empty()) {
      song.length = -1;
      io.err << "museload-cli send: " << pcport::printable(song.path) << ": " << why << "\n";
      all_sent = false;
      continue;
    }
    const std::string name = pcport::printable(song.path);
    Progress progress(io, name, song.length, Progress::Style::bytes);
    LineControl control(io, progress, name, static_cast<int64_t>(timeout * 1e6));
    const TransferResult result = send_file(file, song.length, control);
    song.sent = result.sent;
    progress.finish(result.sent);
    if (control.timed_out()) {
      io.err << "museload-cli send: " << name << ": the board asked for no data for "
             << seconds_text(timeout) << ", so send gave up after " << result.sent << " of "
             << song.length
             << " bytes: set its chip up with 'museload-cli init CONFIG', or give a longer "
                "--timeout (0 waits on)\n";
      all_sent = false;
      break;
    }
    if (result.end == TransferEnd::read_failed) {
      io.err << "museload-cli send: " << pcport::printable(song.path) << ": reading failed after "
             << result.sent << " bytes\n";
      all_sent = false;
    }
    if (result.end == TransferEnd::machine_gone) {
      // The platform has said why; the board took the bytes counted, and no other file can go.
      io.err << "museload-cli send: " << name << ": " << result.sent << " of " << song.length
             << " bytes sent before the port went away\n";
      return kExitFailure;
    }
  }
  if (const int signal = stop_signal()) {
    tell_how_far(io, songs, signal);
    return stop_status();
  }
  return all_sent ? 0 : kExitFailure;
}

}  // namespace

void add_send(CLI::App& parent, Io& io, Action& chosen) {
  auto* command =
      parent.add_subcommand("send", "Streams MP3 files to the board, one after another");
  command->footer("First the decoder chip's address is tried (" + std::to_string(bus::kWakeTries) +
                  " times, for a chip just\n"
                  "out of reset): a port where no board answers is refused before the\n"
                  "first byte. Each file goes out in turn, with no gap between them, at\n"
                  "the pace the board asks for, with a progress line per file. Ctrl+C,\n"
                  "SIGTERM and SIGHUP stop between two bytes and tell how far each file\n"
                  "got (exit 128 + the signal: 130, 143, 129). Exit 0 only when the board\n"
                  "took every byte of every file; a file that cannot be read is named with\n"
                  "the reason, the others are still sent, and the exit status is 1. A port\n"
                  "that goes away (a USB adapter unplugged) ends the transfer with how far\n"
                  "the file went (exit 1). When the reader of standard output goes (| head)\n"
                  "the transfer stops between two bytes without a word (exit 141). A board\n"
                  "that asks for no data for " +
                  seconds_text(kQuietBoardUs / 1e6) +
                  " is most likely not set up: send says so once, and with --timeout\n"
                  "(or standard input no terminal) gives up on it, exit status 1.\n");
  auto& arguments =
      when_chosen<Arguments>(*command, chosen, [&io](const Arguments& a) { return send(io, a); });
  add_port_option(*command, arguments.port);
  command
      ->add_option("--timeout", arguments.timeout,
                   "Give up when the board asks for no data for SECONDS (0: wait on); without "
                   "it, wait on when standard input is a terminal, else " +
                       seconds_text(kUnattendedTimeout))
      ->type_name("SECONDS")
      ->check(CLI::NonNegativeNumber.description(""));
  command->add_option("FILE", arguments.paths, "MP3 files, sent unchanged")
      ->type_name("")
      ->required();
}

}  // namespace museload::cli
