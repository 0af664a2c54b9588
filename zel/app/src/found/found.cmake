# The found-file views, the scan and recovery models and the export of
# recovery results, part of zelapp.
find_package(PkgConfig REQUIRED)
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
target_sources(zelapp PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/filelistline.cpp
    ${CMAKE_CURRENT_LIST_DIR}/filelistline.h
    ${CMAKE_CURRENT_LIST_DIR}/filelistmodel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/filelistmodel.h
    ${CMAKE_CURRENT_LIST_DIR}/folderlistmodel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/folderlistmodel.h
    ${CMAKE_CURRENT_LIST_DIR}/folderopener.cpp
    ${CMAKE_CURRENT_LIST_DIR}/folderopener.h
    ${CMAKE_CURRENT_LIST_DIR}/jobrunner.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jobrunner.h
    ${CMAKE_CURRENT_LIST_DIR}/recoverexport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/recoverexport.h
    ${CMAKE_CURRENT_LIST_DIR}/recovermodel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/recovermodel.h
    ${CMAKE_CURRENT_LIST_DIR}/recoversummaryline.cpp
    ${CMAKE_CURRENT_LIST_DIR}/recoversummaryline.h
    ${CMAKE_CURRENT_LIST_DIR}/scanlistcontroller.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scanlistcontroller.h
    ${CMAKE_CURRENT_LIST_DIR}/scanmodel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scanmodel.h
    ${CMAKE_CURRENT_LIST_DIR}/selectiontree.cpp
    ${CMAKE_CURRENT_LIST_DIR}/selectiontree.h
    ${CMAKE_CURRENT_LIST_DIR}/viewindex.cpp
    ${CMAKE_CURRENT_LIST_DIR}/viewindex.h
    ${CMAKE_CURRENT_LIST_DIR}/viewnode.h
)
target_link_libraries(zelapp PUBLIC Qt6::Xml PkgConfig::XLSXWRITER)

# The scale benchmarks, run by bench/views.sh: the views alone, and the
# found-files page over them.
find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
add_executable(bench_views EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/../../bench/bench_views.cpp)
target_link_libraries(bench_views PRIVATE zelapp)
add_executable(bench_selectfiles EXCLUDE_FROM_ALL
    ${CMAKE_CURRENT_LIST_DIR}/../../bench/bench_selectfiles.cpp)
target_link_libraries(bench_selectfiles PRIVATE zelapp Qt6::Test)
target_include_directories(bench_selectfiles PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../tests)
