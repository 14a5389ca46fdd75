# The serial link against the simulated device on a pseudo-terminal.
if(TARGET korvane-sim)
  kv_add_bench(bench_serial_link ${CMAKE_CURRENT_SOURCE_DIR}/bench_serial_link.cpp DEPS kv_comms)
  target_compile_definitions(bench_serial_link PRIVATE KV_SIM="$<TARGET_FILE:korvane-sim>")
  add_dependencies(bench_serial_link korvane-sim)
endif()
