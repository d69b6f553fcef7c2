# qm5610_api: the declarations of libQM5610's C operations (QM5610_API.h), kept
# with the program that calls them. Our library, its doubles and its tests link it.
if(NOT TARGET qm5610_api)
    add_library(qm5610_api INTERFACE)
    target_include_directories(qm5610_api INTERFACE ${CMAKE_CURRENT_LIST_DIR})
endif()
