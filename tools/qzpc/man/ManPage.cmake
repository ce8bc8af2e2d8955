# Writes OUT, the man page of qzpc, from TEMPLATE with every command's --help text in its
# COMMANDS section, so that the page says what the tool says.
#   cmake -DQZPC=path/to/qzpc -DTEMPLATE=qzpc.1.in -DVERSION=1.1.0 -DOUT=qzpc.1 -P ManPage.cmake

# A text as roff lines of a no-fill block: backslashes, hyphens and quotes escaped (so that
# they print as typed in every locale), no line starting with a control character.
function(roff_lines text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REPLACE "'" "\\(aq" text "${text}")
  string(REPLACE "`" "\\(ga" text "${text}")
  string(REGEX REPLACE "(^|\n)[.]" "\\1\\\\&." text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(help_of out)
  execute_process(COMMAND ${QZPC} ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "qzpc ${ARGN} failed (${status})")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The commands, as the overview lists them: "  NAME     what it does".
help_of(overview --help)
string(REGEX MATCHALL "\n  [a-z]+ +[^\n]+" listed "${overview}")
set(sections "")
foreach(line ${listed})
  string(REGEX REPLACE "^\n  ([a-z]+) +(.*)$" "\\1" name "${line}")
  string(REGEX REPLACE "^\n  ([a-z]+) +(.*)$" "\\2" summary "${line}")
  help_of(help ${name} --help)
  string(REGEX REPLACE "\n$" "" help "${help}")
  roff_lines("${help}" help)
  roff_lines("${summary}" summary)
  string(APPEND sections ".SS qzpc ${name}\n${summary}.\n.PP\n.nf\n${help}\n.fi\n")
endforeach()
if(sections STREQUAL "")
  message(FATAL_ERROR "qzpc --help lists no commands")
endif()
string(REGEX REPLACE "\n$" "" sections "${sections}")

file(READ "${TEMPLATE}" page)
string(REPLACE "@QZPC_COMMANDS@" "${sections}" page "${page}")
string(REPLACE "@QZPC_VERSION@" "${VERSION}" page "${page}")
file(WRITE "${OUT}" "${page}")
