#include "lib/shell.h"

int main(int argc, char** argv) { return vexilor::shell_main(argc, argv); }
