// The desktop program's entry point; everything else is in the shell library.
#include "lib/shell.h"

int main(int argc, char** argv) { return vexilor::shell_main(argc, argv); }
