#include <cstdio>

// Placeholder until the command table lands.
int qvl_main(int argc, char** argv) {
  std::printf("qvl_encrypt_rdn: no commands built yet\n");
  return argc > 1 ? 1 : 0;
}
