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

string(TIMESTAMP month "%B %Y" UTC)
help_of(top)
as_roff(body "${top}")
set(page ".TH MUSELOAD-CLI 1 \"${month}\" \"museload ${VERSION}\" \"User Commands\"
.SH NAME
museload-cli \\- play MP3 files on the decoder board, set up its chip and test its port
.SH SYNOPSIS
.B museload-cli
.I COMMAND
.RI [ OPTIONS ]
.RI [ ARGUMENTS ]
.SH DESCRIPTION
${body}.SH COMMANDS
")
commands_of(commands "${top}")
foreach(command ${commands})
  help_of(help ${command})
  as_roff(body "${help}")
  string(APPEND page ".SS ${command}\n${body}")
  commands_of(subcommands "${help}")
  foreach(subcommand ${subcommands})
    help_of(help ${command} ${subcommand})
    as_roff(body "${help}")
    string(APPEND page ".SS \"${command} ${subcommand}\"\n${body}")
  endforeach()
endforeach()
string(APPEND page ".SH SEE ALSO\n.BR museload (1),\n.BR pcport_ports (1)\n")
file(WRITE ${OUT} "${page}")
