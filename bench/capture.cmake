kv_add_bench(bench_capture ${CMAKE_CURRENT_SOURCE_DIR}/bench_capture.cpp DEPS kv_capture kv_platform kv_desktop)
target_compile_definitions(bench_capture PRIVATE KV_SIM="$<TARGET_FILE:korvane-sim>")
add_dependencies(bench_capture korvane-sim)
