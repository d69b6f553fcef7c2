// qm5610_utility's entry point.
#include "QM5610GUI.h"

int main(int argc, char *argv[]) { return qm5610_main(argc, argv); }
