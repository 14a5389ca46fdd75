kv_add_bench(bench_system ${CMAKE_CURRENT_SOURCE_DIR}/bench_system.cpp DEPS kv_model)
# The side-by-side figures run the command-line tool as a process.
add_dependencies(bench_system mzatool)
target_compile_definitions(bench_system PRIVATE KV_MZATOOL="$<TARGET_FILE:mzatool>")
