kv_add_bench(bench_transfer ${CMAKE_CURRENT_SOURCE_DIR}/bench_transfer.cpp DEPS kv_comms kv_compiler kv_model kv_platform)
target_compile_definitions(bench_transfer PRIVATE KV_SIM="$<TARGET_FILE:korvane-sim>")
add_dependencies(bench_transfer korvane-sim)
