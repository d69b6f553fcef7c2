# qm5810_api: the declarations of libQM5810's C operations (QM5810_API.h), kept
# with the program that calls them. Our library, its doubles and its tests link it.
if(NOT TARGET qm5810_api)
    add_library(qm5810_api INTERFACE)
    target_include_directories(qm5810_api INTERFACE ${CMAKE_CURRENT_LIST_DIR})
endif()
