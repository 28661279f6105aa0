// Start-up of keystamp: the Java check (java_env.h) before the main window
// opens, the warning when it fails, then the window and the event loop.
#pragma once

#include "java_env.h"

class QApplication;

// The warning shown when the check fails. True when the operator chose to go
// on without Java (Discard); false ends the program.
bool AskGoOnWithoutJava();

// The start-up sequence of the program: the Java check, the warning when it
// fails (Cancel ends here with 0, Discard goes on with g_bJavaEnvOk false),
// then the main window and the event loop, whose result it returns.
int KeystampMain(QApplication& app);
