#include <ostream>

#include "binding.h"
#include "cli.h"
#include "commands.h"

namespace museload::cli {

namespace {

const char* const kFooter =
    "Every command that uses the port takes --port CODE right after its\n"
    "name: 1 = LPT1 at 0x378, 2 = LPT2 at 0x278, 3 = LPT3 at 0x3BC, 17 = LPT1\n"
    "at 0x3BC. Without it the port comes from MUSELOAD.INI, the settings\n"
    "file MUSELOAD keeps. The PCPORT_* variables choose the PC under the\n"
    "programs, as for MUSELOAD: by default a simulated PC with a simulated\n"
    "board on LPT1; PCPORT_MACHINE=hw drives the real ports.\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 usage error, 130 interrupted by\n"
    "Ctrl+C. Each command has its own --help.\n";

// The command the user was in when parsing stopped, for the pointer to its help.
const CLI::App* deepest(const CLI::App& app) {
  for (const CLI::App* sub : app.get_subcommands()) return deepest(*sub);
  return &app;
}

std::string command_path(const CLI::App& app) {
  const CLI::App* parent = app.get_parent();
  return parent ? command_path(*parent) + " " + app.get_name() : app.get_name();
}

}  // namespace

int run(int argc, const char* const* argv, Io& io) {
  CLI::App app(
      "Plays MP3 files on the decoder board, sets up its chip, talks to it\n"
      "over the two-wire bus, and finds and tests the parallel port it hangs on.",
      "museload-cli");
  app.require_subcommand(1);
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
  // Set after the commands, so that theirs do not repeat it.
  app.footer(kFooter);

  const CLI::App* where = &app;
  try {
    app.parse(argc, argv);
    where = deepest(app);
    return chosen();
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e, io.out, io.err);
    where = deepest(app);
    if (where == &app && argc > 1 && argv[1][0] != '-') {
      io.err << "museload-cli: \"" << argv[1] << "\" is not a command; see 'museload-cli --help'\n";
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
  return kExitFailure;
}

}  // namespace museload::cli
