// Entry point of the engine: one command per run (see qvl_encrypt_rdn.cpp).
#include "command_table.h"

int main(int argc, char** argv) { return qvl_main(argc, argv); }
