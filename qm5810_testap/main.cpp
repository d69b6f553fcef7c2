// qm5810_testap's entry point.
#include "QM5810LinuxGUI.h"

int main(int argc, char *argv[]) { return qm5810_main(argc, argv); }
