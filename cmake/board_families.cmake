# The board families: each has its contract (boards/<family>/<family>_contract.h),
# its library lib<FAMILY>, its emulator, its window and its command-line tool.
# A family is declared here and nowhere else; the build makes each one's
# contract target, board library choice and library folder from this list.
set(QM_BOARD_FAMILIES qm5810 qm5610)
