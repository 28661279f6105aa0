// The process exit status of a command's result code.
#pragma once

// 0 stays 0. The platform passes on only the low 8 bits of a status, so a
// failure code whose low byte is 0 (many library codes such as -0x4100) is
// mapped to 1 instead: a failure must never reach the parent as success.
int qvl_exit_status(int code);
