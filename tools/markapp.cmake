add_executable(markapp ${CMAKE_CURRENT_LIST_DIR}/markapp.cpp)
target_link_libraries(markapp PRIVATE ombrel_storage ombrel_warnings)
