// A look at the program from outside: on SIGUSR1 it writes the state of its visible windows
// and their controls to its standard output, for tests that drive it as a user would and read
// what the user would see. Until the signal comes nothing happens.
#pragma once

namespace museload {

// Needs the application object.
void install_widget_dump();

}  // namespace museload
