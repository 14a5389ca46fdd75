if(TARGET kv_designer_shell)
  kv_add_bench(bench_ui_open ${CMAKE_CURRENT_SOURCE_DIR}/bench_ui_open.cpp
    DEPS kv_designer_shell kv_model Qt6::Widgets)
endif()
