// The program's declarations of libQM5810's operations beside the board's
// contract: a C function declared twice with different types does not compile.
#include "QM5810_API.h"
#include "qm5810_contract.h"
