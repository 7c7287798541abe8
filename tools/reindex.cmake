add_executable(reindex ${CMAKE_CURRENT_LIST_DIR}/reindex.cpp)
target_link_libraries(reindex PRIVATE ombrel_storage ombrel_warnings)
