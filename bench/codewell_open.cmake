if(TARGET kv_codewell_shell)
  kv_add_bench(bench_codewell_open ${CMAKE_CURRENT_SOURCE_DIR}/bench_codewell_open.cpp
    DEPS kv_codewell_shell kv_ircode Qt6::Widgets)
endif()
