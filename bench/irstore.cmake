kv_add_bench(bench_irstore ${CMAKE_CURRENT_SOURCE_DIR}/bench_irstore.cpp DEPS irstore kv_base ZLIB::ZLIB)
