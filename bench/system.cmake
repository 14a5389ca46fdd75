kv_add_bench(bench_system ${CMAKE_CURRENT_SOURCE_DIR}/bench_system.cpp DEPS kv_model)
