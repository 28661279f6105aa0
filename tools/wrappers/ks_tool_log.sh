# Sourced by the shell tools of the bin folder. ks_tool_log NAME ARGS...
# appends one line to the file named by KS_TOOL_LOG (when it is set):
# NAME, the working folder and each argument, separated by tabs, with
# backslash, tab and newline inside a field written as \\ \t \n.
ks_tool_log_field() {
  printf '%s' "$1" | awk 'BEGIN { ORS = "" }
    { gsub(/\\/, "&&"); gsub(/\t/, "\\t"); if (NR > 1) printf "\\n"; print }'
}

ks_tool_log() {
  [ -n "${KS_TOOL_LOG:-}" ] || return 0
  ks_line=$(ks_tool_log_field "$1"; printf '\t'; ks_tool_log_field "$(pwd -P)"
    shift
    for ks_arg do printf '\t'; ks_tool_log_field "$ks_arg"; done
    printf 'x')
  printf '%s\n' "${ks_line%x}" >> "$KS_TOOL_LOG"
}
