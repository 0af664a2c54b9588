# The preview of found files, its helper runs of glimpser and the image
# providers of the interface, part of zelapp.
target_sources(zelapp PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/iconprovider.cpp
    ${CMAKE_CURRENT_LIST_DIR}/iconprovider.h
    ${CMAKE_CURRENT_LIST_DIR}/pixmapprovider.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pixmapprovider.h
    ${CMAKE_CURRENT_LIST_DIR}/previewfolder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/previewfolder.h
    ${CMAKE_CURRENT_LIST_DIR}/previewhelper.cpp
    ${CMAKE_CURRENT_LIST_DIR}/previewhelper.h
    ${CMAKE_CURRENT_LIST_DIR}/previewmodel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/previewmodel.h
    ${CMAKE_CURRENT_LIST_DIR}/previewstart.cpp
    ${CMAKE_CURRENT_LIST_DIR}/previewstart.h
)
# zel starts glimpser from its own folder.
add_dependencies(zelapp glimpser)

# The latency benchmark, run by bench/preview.sh.
add_executable(bench_preview EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/../../../../bench/bench_preview.cpp)
target_link_libraries(bench_preview PRIVATE zelapp)
