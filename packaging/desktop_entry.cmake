# varkoth_desktop_entry(TEMPLATE OUT PROGRAM): writes the desktop entry from
# its template with Exec naming PROGRAM by its whole path. A desktop whose
# PATH lacks the program's folder (/usr/games is missing from many) would
# otherwise hide the entry. A path with characters the Exec key reserves is
# quoted as the Desktop Entry Specification asks. Included at install time
# (packaging/CMakeLists.txt) and by games_layout.cmake.
function(varkoth_desktop_entry template out program)
  set(exec "${program}")
  if(exec MATCHES "[^A-Za-z0-9/._+-]")
    # Inside quotes \ " ` $ take a backslash; then the value's own escape
    # doubles every backslash; % is always doubled.
    string(REGEX REPLACE "([\\\\\"`$])" "\\\\\\1" exec "${exec}")
    string(REPLACE "\\" "\\\\" exec "${exec}")
    set(exec "\"${exec}\"")
  endif()
  string(REPLACE "%" "%%" VARKOTH_EXEC "${exec}")
  configure_file("${template}" "${out}" @ONLY)
endfunction()
