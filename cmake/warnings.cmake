# The warnings all our code is built with, in the main project and the fuzz
# project alike; QM_WERROR makes them errors (CI turns it on).
option(QM_WERROR "Treat compiler warnings as errors" OFF)

add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(QM_WERROR)
  add_compile_options(-Werror)
endif()
