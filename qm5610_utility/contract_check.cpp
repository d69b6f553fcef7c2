// The program's declarations of libQM5610's operations beside the board's
// contract: a C function declared twice with different types does not compile.
#include "QM5610_API.h"
#include "qm5610_contract.h"
