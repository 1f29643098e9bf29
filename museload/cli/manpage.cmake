# Writes museload-cli's manual page from its own --help texts: the program's, then each
# command's (and each i2c command's), so the page and the help never say different things.
# cmake -DCLI=path/to/museload-cli -DOUT=museload-cli.1 -DVERSION=1.0.0 -P manpage.cmake

function(help_of out)
  execute_process(COMMAND ${CLI} ${ARGN} --help OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "museload-cli ${ARGN} --help failed (${status})")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The command names listed under "Subcommands:" in a help text.
function(commands_of out text)
  string(REGEX REPLACE ".*\nSubcommands:\n" "" listed "${text}")
  string(REGEX REPLACE "\n\n.*" "" listed "${listed}")
  string(REGEX MATCHALL "(^|\n)  [a-z0-9]+" names "${listed}")
  list(TRANSFORM names REPLACE "^\n?  " "")
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# A help text as lines set as they are, with roff's control characters made plain.
function(as_roff out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  string(STRIP "${text}" text)
  set(${out} ".nf\n${text}\n.fi\n" PARENT_SCOPE)
endfunction()

# The "Usage:" line of a help text, without the word.
function(usage_of out text)
  string(REGEX MATCH "Usage: [^\n]*" line "${text}")
  string(REPLACE "Usage: " "" line "${line}")
  string(REPLACE "-" "\\-" line "${line}")
  set(${out} "${line}" PARENT_SCOPE)
endfunction()

string(TIMESTAMP month "%B %Y" UTC)
help_of(top)
as_roff(body "${top}")
usage_of(usage "${top}")
set(synopsis ".nf\n${usage}\n")
set(commands_text "")
commands_of(commands "${top}")
foreach(command ${commands})
  help_of(help ${command})
  usage_of(usage "${help}")
  string(APPEND synopsis "${usage}\n")
  as_roff(text "${help}")
  string(APPEND commands_text ".SS ${command}\n${text}")
  commands_of(subcommands "${help}")
  foreach(subcommand ${subcommands})
    help_of(help ${command} ${subcommand})
    usage_of(usage "${help}")
    string(APPEND synopsis "${usage}\n")
    as_roff(text "${help}")
    string(APPEND commands_text ".SS \"${command} ${subcommand}\"\n${text}")
  endforeach()
endforeach()
string(APPEND synopsis ".fi\n")

# What the help texts leave to the manual: the settings of the PC under the programs, the
# settings file, the exit statuses, examples.
set(environment [=[.SH ENVIRONMENT
The PCPORT_* variables choose the PC under the programs, as for MUSELOAD. A bad value stops
the command at its first port access with one line naming the variable, and exit status 2.
.TP
.B PCPORT_MACHINE
sim (the default: a simulated PC with a simulated decoder board), hw (this computer's
parallel ports) or ftdi (a board on an FT232H or FT2232H USB adapter).
.TP
.B PCPORT_BOARD
The simulated board's port: 0x378 (the default), 0x278, 0x3BC or none; optionally followed by
,inverted and by ,cold or ,cold=N (a chip just out of reset).
.TP
.B PCPORT_PACE
realtime (the default), virtual (1 \(mcs per port access) or instant (the buffer drains at
once).
.TP
.B PCPORT_BUFFER
The board's input buffer in bytes (512).
.TP
.B PCPORT_LOW_WATER
Bytes left in the buffer at which the data request rises again (three quarters of it).
.TP
.B PCPORT_BIOS
The BIOS table's three words for LPT1 to LPT3 (0x378,0x278,0).
.TP
.B PCPORT_I2C
The board's 7-bit bus address (0x43).
.TP
.B PCPORT_CAPTURE
A file that receives every byte the board takes.
.TP
.B PCPORT_TRACE
A file that gets one line per port access.
.TP
.B PCPORT_AUDIO
none, play (the sound server, realtime pace only) or a file ending in .wav.
.TP
.B PCPORT_BOARD_STATE
A file the board's chip state is read from at start and saved to at exit.
.TP
.B PCPORT_VCD
A file that gets the board's lines as a Value Change Dump on the modelled time, for logic
analyser software (not at instant pace).
.TP
.B PCPORT_REPORT
A file that gets the board's counters at exit.
.TP
.B PCPORT_MAP
Real ports only: which system port stands for 0x378, 0x278 and 0x3BC.
.TP
.B PCPORT_FTDI
USB adapter only: which adapter, as i:VENDOR:PRODUCT, s:VENDOR:PRODUCT:SERIAL or
d:BUS/DEVICE (the only one plugged in).
.TP
.B PCPORT_FTDI_PORT
USB adapter only: the port it stands for, 0x378 (the default), 0x278 or 0x3BC.
.PP
XDG_CONFIG_HOME and HOME say where the settings file lies (see FILES).
.SH FILES
.TP
.B MUSELOAD.INI
The port kept for MUSELOAD and for every command given no \-\-port: one line with the port
code. It lies beside the program when it is there or the program's folder may be written;
otherwise, as for an installed program, in
.IR $XDG_CONFIG_HOME/museload/MUSELOAD.INI ,
or
.I ~/.config/museload/MUSELOAD.INI
when XDG_CONFIG_HOME is not set. \fBmuseload\-cli port\fR shows and sets it.
.SH EXIT STATUS
.TP
.B 0
Success.
.TP
.B 1
Failure: one line on stderr, beginning with museload\-cli and the command, says what was
wrong and what to do. A failed write to standard output is one too.
.TP
.B 2
A usage error, or a machine that cannot start (a bad PCPORT_* setting).
.TP
.B 128 + N
Signal N stopped send or init between two bytes or two register writes: 130 after Ctrl+C,
143 after SIGTERM, 129 after SIGHUP.
.TP
.B 141
The reader of standard output went away while send was running.
.SH EXAMPLES
A cold board set up, then two files played, on the simulated board (PCPORT_BOARD_STATE keeps
the chip's set\-up from one program to the next):
.PP
.nf
export PCPORT_BOARD=0x378,cold PCPORT_BOARD_STATE=/tmp/board.state
museload\-cli port 1
museload\-cli init board.cfg
museload\-cli send Chime\-128k.mp3 LowTone\-64k.mp3
museload\-cli i2c get \-y 0x43 0x01
.fi
.PP
Find the port the board hangs on, then test its lines:
.PP
.nf
museload\-cli detect
museload\-cli lines \-\-port 2
.fi
]=])

set(page ".TH MUSELOAD-CLI 1 \"${month}\" \"museload ${VERSION}\" \"User Commands\"
.SH NAME
museload-cli \\- play MP3 files on the decoder board, set up its chip and test its port
.SH SYNOPSIS
${synopsis}.SH DESCRIPTION
${body}.SH COMMANDS
${commands_text}${environment}")
string(APPEND page ".SH SEE ALSO\n.BR museload (1),\n.BR pcport_ports (1)\n")
file(WRITE ${OUT} "${page}")
