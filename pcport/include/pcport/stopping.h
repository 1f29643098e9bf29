// How a program shows why the platform stops it. When a setting cannot be honoured or a
// real port cannot be had, the platform writes the reason to stderr as one line and ends the
// program with exit status 2. Just before, it calls pcport_stopping() with the reason (the
// line without its "pcport: "), if the program defines it and exports it to the dynamic
// symbol table (link with -Wl,--export-dynamic-symbol=pcport_stopping): a desktop program
// started from a menu has no terminal to read. It is called once, on the thread that made
// the port access; when it returns the program ends. The platform looks it up by name at
// that moment, so a program without it needs nothing.
#pragma once

extern "C" void pcport_stopping(const char* reason);
