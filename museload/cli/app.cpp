#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>

#include "binding.h"
#include "cli.h"
#include "commands.h"
#include "files.h"
#include "pcport/printable.h"
#include "pcport/settings.h"

namespace museload::cli {

namespace {

const char* const kFooterPort =
    "Every command that uses the port takes --port CODE right after its\n"
    "name: 1 = LPT1 at 0x378, 2 = LPT2 at 0x278, 3 = LPT3 at 0x3BC, 17 = LPT1\n"
    "at 0x3BC. Without it the port comes from MUSELOAD.INI, the settings\n"
    "file MUSELOAD keeps. The PCPORT_* variables choose the PC under the\n"
    "programs, as for MUSELOAD; PCPORT_MACHINE is one of:\n";
const char* const kFooterExit =
    "Exit status: 0 success, 1 failure, 2 usage error or a machine that\n"
    "cannot start, 128 + the signal when Ctrl+C, SIGTERM or SIGHUP stopped\n"
    "send or init (130, 143, 129), 141 when standard output's reader went\n"
    "away. Each command has its own --help.\n";

// Each machine's word and what it is, one a line.
std::string machine_lines() {
  std::string lines;
  for (const pcport::MachineName& machine : pcport::machine_names()) {
    char line[96];
    std::snprintf(line, sizeof line, "  %-5s %s%s\n", machine.word, machine.help,
                  machine.kind == pcport::Settings{}.machine ? " (the default)" : "");
    lines += line;
  }
  return lines;
}

// The command the user was in when parsing stopped, for the pointer to its help.
const CLI::App* deepest(const CLI::App& app) {
  for (const CLI::App* sub : app.get_subcommands()) return deepest(*sub);
  return &app;
}

std::string command_path(const CLI::App& app) {
  const CLI::App* parent = app.get_parent();
  return parent ? command_path(*parent) + " " + app.get_name() : app.get_name();
}

// The command that runs, for a stop the platform asks for while it does.
std::string running = "museload-cli";

// The command's status once what it wrote has gone out: a reader that has gone ends it as
// that signal would have (silently, as it asked for nothing more), any other failed write
// is a failure.
int after_output(Io& io, int status) {
  io.out.flush();
  const int error = out_error(io);
  if (error == EPIPE) return 128 + SIGPIPE;  // as the signal would have ended it
  if (error == 0) return status;
  io.err << running << ": standard output: " << std::strerror(error) << "\n";
  return kExitFailure;
}

}  // namespace

int run(int argc, const char* const* argv, Io& io) {
  CLI::App app(
      "Plays MP3 files on the decoder board, sets up its chip, talks to it\n"
      "over the two-wire bus, and finds and tests the parallel port it hangs on.",
      "museload-cli");
  app.require_subcommand(1);
  app.set_version_flag("-V,--version", "museload-cli " MUSELOAD_VERSION);
  app.get_formatter()->column_width(26);
  Action chosen;
  add_send(app, io, chosen);
  add_init(app, io, chosen);
  add_chip_controls(app, io, chosen);
  add_info(app, io, chosen);
  add_i2c(app, io, chosen);
  add_detect(app, io, chosen);
  add_ports(app, io, chosen);
  add_status(app, io, chosen);
  add_lines(app, io, chosen);
  add_kept_port(app, io, chosen);
  // Every command tells the version, as each i2c-tools program does.
  const std::function<void(CLI::App&)> version_everywhere = [&](CLI::App& parent) {
    for (CLI::App* command : parent.get_subcommands([](const CLI::App*) { return true; })) {
      command->set_version_flag("-V,--version", "museload-cli " MUSELOAD_VERSION);
      version_everywhere(*command);
    }
  };
  version_everywhere(app);
  // Set after the commands, so that theirs do not repeat it.
  app.footer(kFooterPort + machine_lines() + "\n" + kFooterExit);

  running = "museload-cli";
  const CLI::App* where = &app;
  try {
    app.parse(argc, argv);
    where = deepest(app);
    running = command_path(*where);
    return after_output(io, chosen());
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return after_output(io, app.exit(e, io.out, io.err));
    where = deepest(app);
    const std::string path = command_path(*where);
    // The word after a command that takes commands, when it is none of them.
    const int next = static_cast<int>(std::count(path.begin(), path.end(), ' ')) + 1;
    const bool takes_commands =
        !where->get_subcommands([](const CLI::App*) { return true; }).empty();
    // --port before a command's name, at the top or after "i2c".
    const bool i2c = argc > 1 && std::string_view(argv[1]) == "i2c";
    const int before = i2c ? 2 : 1;
    if (argc > before && std::string_view(argv[before]).starts_with("--port")) {
      const std::string parent = i2c ? "museload-cli i2c" : "museload-cli";
      const std::string example =
          i2c ? "museload-cli i2c get --port 1 ADDR REG" : "museload-cli send --port 1 FILE";
      io.err << parent << ": --port goes after the command's name, as in '" << example << "'; see '"
             << parent << " --help'\n";
      return kExitUsage;
    }
    if (takes_commands && next < argc && argv[next][0] == '-') {
      io.err << path << ": " << pcport::printable(argv[next])
             << " is no option here: give a command first; see '" << path << " --help'\n";
      return kExitUsage;
    }
    // A file whose name begins with '-' reads as an option.
    for (int i = next; i < argc; ++i) {
      if (argv[i][0] == '-' && std::string_view(argv[i]) != "--" && path_exists(argv[i])) {
        io.err << path << ": " << pcport::printable(argv[i])
               << " is taken for an option: give '--' before a file whose name begins with '-', "
                  "as in '"
               << path << " -- " << pcport::printable(argv[i]) << "'\n";
        return kExitUsage;
      }
    }
    if (takes_commands && next < argc) {
      io.err << path << ": \"" << pcport::printable(argv[next]) << "\" is not a command; see '"
             << path << " --help'\n";
      return kExitUsage;
    }
    io.err << command_path(*where) << ": " << e.what() << "; see '" << command_path(*where)
           << " --help'\n";
    return kExitUsage;
  } catch (const UsageError& e) {
    io.err << command_path(*where) << ": " << e.what() << "; see '" << command_path(*where)
           << " --help'\n";
    return kExitUsage;
  } catch (const Failure& e) {
    io.err << command_path(*where) << ": " << e.what() << "\n";
  } catch (const BindError& e) {
    io.err << command_path(*where) << ": " << e.what() << "\n";
  }
  return after_output(io, kExitFailure);
}

std::string stopping_message(const char* reason) {
  return running + ": " + reason;
}

int64_t now_us(const Io& io) {
  if (io.clock_us) return io.clock_us();
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void start_machine(const Io& io) {
  if (io.start_machine) io.start_machine();
}

int out_error(const Io& io) {
  return io.out_error ? io.out_error() : 0;
}

}  // namespace museload::cli
