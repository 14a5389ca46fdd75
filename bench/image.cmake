kv_add_bench(bench_image ${CMAKE_CURRENT_SOURCE_DIR}/bench_image.cpp DEPS kv_compiler)
