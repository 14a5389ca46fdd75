if(TARGET kv_designer_commsui)
  kv_add_bench(bench_ui_send ${CMAKE_CURRENT_SOURCE_DIR}/bench_ui_send.cpp
    DEPS kv_designer_commsui kv_comms kv_model kv_platform Qt6::Widgets)
  target_compile_definitions(bench_ui_send PRIVATE KV_SIM="$<TARGET_FILE:korvane-sim>")
  add_dependencies(bench_ui_send korvane-sim)
endif()
