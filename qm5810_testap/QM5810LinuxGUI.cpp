// qm5810_testap's window and connection (being written).
#include "QM5810LinuxGUI.h"
