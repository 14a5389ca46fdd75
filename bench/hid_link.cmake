kv_add_bench(bench_hid_link ${CMAKE_CURRENT_SOURCE_DIR}/bench_hid_link.cpp DEPS kv_comms kv_platform)
target_compile_definitions(bench_hid_link PRIVATE KV_SIM="$<TARGET_FILE:korvane-sim>")
add_dependencies(bench_hid_link korvane-sim)
