# The project for Windows, cross-built on Linux: the static Qt that scripts/windows/build-qt.sh
# puts in its cache (LORA_QT_MINGW_DIR, default /var/cache/lora-uart/qt-6.4.2-mingw), and
# through Qt's own toolchain file the MinGW-w64 compilers of mingw-w64-x86_64.cmake.
if(DEFINED ENV{LORA_QT_MINGW_DIR} AND NOT "$ENV{LORA_QT_MINGW_DIR}" STREQUAL "")
  set(LORA_QT_MINGW_DIR "$ENV{LORA_QT_MINGW_DIR}")
else()
  set(LORA_QT_MINGW_DIR /var/cache/lora-uart/qt-6.4.2-mingw)
endif()
if(NOT EXISTS "${LORA_QT_MINGW_DIR}/.complete")
  message(FATAL_ERROR "no Qt for MinGW in ${LORA_QT_MINGW_DIR}: run scripts/windows/build-qt.sh first")
endif()
if(NOT EXISTS "${LORA_QT_MINGW_DIR}/lib/libQt6Sql.a")
  message(FATAL_ERROR "the Qt for MinGW in ${LORA_QT_MINGW_DIR} is an older build without Qt SQL: "
                      "run scripts/windows/build-qt.sh, which replaces it")
endif()
include("${LORA_QT_MINGW_DIR}/lib/cmake/Qt6/qt.toolchain.cmake")

# Google Benchmark for MinGW, built by scripts/windows/bench.sh into its own cache
# (LORA_BENCHMARK_MINGW_DIR, default /var/cache/lora-uart/benchmark-1.7.1-mingw): only the
# windows-mingw-bench preset looks for it
if(DEFINED ENV{LORA_BENCHMARK_MINGW_DIR} AND NOT "$ENV{LORA_BENCHMARK_MINGW_DIR}" STREQUAL "")
  set(benchmark_DIR "$ENV{LORA_BENCHMARK_MINGW_DIR}/lib/cmake/benchmark")
else()
  set(benchmark_DIR /var/cache/lora-uart/benchmark-1.7.1-mingw/lib/cmake/benchmark)
endif()
