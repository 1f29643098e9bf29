// send: the files one after the other through MUSELOAD's download engine, with nothing
// between them but the time it takes to open the next.
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ostream>
#include <vector>

#include "bus.h"
#include "chip.h"
#include "commands.h"
#include "download.h"
#include "files.h"
#include "pcport/printable.h"
#include "port.h"
#include "progress.h"
#include "stop.h"
#include "stop_signals.h"

namespace museload::cli {

namespace {

// A board that asks for nothing for this long is most likely not set up; the user is told
// once what to do, and the transfer goes on waiting.
constexpr auto kQuietBoard = std::chrono::seconds(3);

class LineControl : public TransferControl {
 public:
  LineControl(Io& io, Progress& progress, const std::string& name)
      : io_(io), progress_(progress), name_(name) {}

  void progress(int64_t next_pos, int64_t) override {
    progress_.update(next_pos - 1);
    took_at_ = std::chrono::steady_clock::now();
    out_failed_ = out_error(io_) != 0;
  }

  bool cancel_requested() override {
    if (!told_ && std::chrono::steady_clock::now() - took_at_ > kQuietBoard) {
      told_ = true;
      // On a terminal the progress line is left first, so the message stands on its own.
      io_.err << (io_.terminal ? "\n" : "") << "museload-cli send: " << name_
              << ": the board has asked for no data for 3 s: is its chip set up? "
                 "('museload-cli init CONFIG'); Ctrl+C stops\n"
              << std::flush;
    }
    // A stop signal, or an output that can no longer be written.
    return stop_signal() != 0 || out_failed_;
  }

 private:
  Io& io_;
  Progress& progress_;
  const std::string& name_;
  std::chrono::steady_clock::time_point took_at_ = std::chrono::steady_clock::now();
  bool told_ = false;
  bool out_failed_ = false;  // looked at once a chunk, not at every status read
};

// Why a file cannot be sent, or empty when it opened.
std::string open_song(RawFile& file, const std::string& path, int64_t& length) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  if (!file.open(path)) return std::strerror(errno);
  length = static_cast<int64_t>(st.st_size);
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

int send(Io& io, const PortOption& port, const std::vector<std::string>& paths) {
  if (port.inverted)
    throw UsageError(
        "--inverted: the stream goes out in PINWEAVE's normal polarity only, so "
        "send needs a board wired straight to the port");
  const uint8_t code = use_port(io, port);
  // With nothing on the port the request line floats high: the bytes would stream at full
  // speed into nothing. The chip's address tells a board that is there.
  if (!bus::wake(chip::kAddress))
    throw Failure("no board answered on " + port_name(code) + " (the decoder chip at address " +
                  "0x43 acknowledged none of " + std::to_string(bus::kWakeTries) +
                  " addressings): is it on another port, or behind an inverting interface? "
                  "'museload-cli detect' and 'museload-cli detect --inverted' look for it, "
                  "'museload-cli lines' tests the cable");
  std::vector<Song> songs;
  for (const std::string& path : paths) songs.push_back({path});
  catch_stop_signals();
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
    LineControl control(io, progress, name);
    const TransferResult result = send_file(file, song.length, control);
    song.sent = result.sent;
    progress.finish(result.sent);
    if (result.end == TransferEnd::read_failed) {
      io.err << "museload-cli send: " << pcport::printable(song.path) << ": reading failed after "
             << result.sent << " bytes\n";
      all_sent = false;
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
  command->footer(
      "First the decoder chip's address is tried (50 times, for a chip just\n"
      "out of reset): a port where no board answers is refused before the\n"
      "first byte. Each file goes out in turn, with no gap between them, at\n"
      "the pace the board asks for, with a progress line per file. Ctrl+C,\n"
      "SIGTERM and SIGHUP stop between two bytes and tell how far each file\n"
      "got (exit 128 + the signal: 130, 143, 129). Exit 0 only when the board\n"
      "took every byte of every file; a file that cannot be read is named with\n"
      "the reason, the others are still sent, and the exit status is 1. When\n"
      "the reader of standard output goes (| head) the transfer stops between\n"
      "two bytes without a word (exit 141).\n");
  struct Arguments {
    PortOption port;
    std::vector<std::string> paths;
  };
  auto& arguments = when_chosen<Arguments>(
      *command, chosen, [&io](const Arguments& a) { return send(io, a.port, a.paths); });
  add_port_option(*command, arguments.port);
  command->add_option("FILE", arguments.paths, "MP3 files, sent unchanged")
      ->type_name("")
      ->required();
}

}  // namespace museload::cli
