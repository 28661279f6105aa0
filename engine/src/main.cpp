// Entry point of the engine: one command per run (see dispatch.cpp).
int qvl_main(int argc, char** argv);

int main(int argc, char** argv) { return qvl_main(argc, argv); }
