// libpcport.so is built with hidden visibility: only what its public headers mark PCPORT_API
// is in its dynamic symbol table.
#pragma once

#define PCPORT_API __attribute__((visibility("default")))
