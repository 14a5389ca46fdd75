# Device data stream: writing and reading a fully programmed MZA1, against
# memcpy of the same number of bytes.
kv_add_bench(bench_stream ${CMAKE_CURRENT_LIST_DIR}/bench_stream.cpp DEPS kv_model)
