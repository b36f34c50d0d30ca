# The embedded asset table on Windows: the Linux build's generated table (the same bytes), read
# through the Brotli reference decoder compiled here from Debian's source package. The package is
# fetched into the build folder with apt-get source (scripts/setup.sh adds the source indexes)
# and never kept in the checkout. Included by CMakeLists.txt.
set(QUILLO_EMBEDDED_ASSETS_SOURCE "" CACHE FILEPATH
    "The Linux build's src/context/generated/embedded_assets.cpp")
if(NOT EXISTS "${QUILLO_EMBEDDED_ASSETS_SOURCE}")
  message(FATAL_ERROR "QUILLO_EMBEDDED_ASSETS_SOURCE must name the Linux build's src/context/generated/embedded_assets.cpp")
endif()

set(brotli_root ${CMAKE_BINARY_DIR}/brotli-source)
if(NOT EXISTS ${brotli_root}/c/dec/decode.c)
  set(brotli_fetch ${CMAKE_BINARY_DIR}/brotli-fetch)
  file(REMOVE_RECURSE ${brotli_fetch})
  file(MAKE_DIRECTORY ${brotli_fetch})
  message(STATUS "Fetching Debian's brotli source package")
  execute_process(COMMAND apt-get source -qq brotli WORKING_DIRECTORY ${brotli_fetch}
                  RESULT_VARIABLE fetched OUTPUT_QUIET ERROR_VARIABLE fetch_errors)
  file(GLOB brotli_unpacked LIST_DIRECTORIES true ${brotli_fetch}/brotli-*)
  list(FILTER brotli_unpacked EXCLUDE REGEX "\\.(tar|dsc|gz|xz|bz2)")
  if(NOT fetched EQUAL 0 OR NOT brotli_unpacked)
    message(FATAL_ERROR "apt-get source brotli failed (scripts/setup.sh adds Debian's source indexes):\n${fetch_errors}")
  endif()
  list(GET brotli_unpacked 0 brotli_dir)
  file(RENAME ${brotli_dir} ${brotli_root})
  file(REMOVE_RECURSE ${brotli_fetch})
endif()

# The decoder alone: the shared tables and the decoding sources, as the library's own build
# lists them for libbrotlidec.
file(GLOB brotli_dec_sources ${brotli_root}/c/common/*.c ${brotli_root}/c/dec/*.c)
add_library(quillo_win_brotlidec STATIC ${brotli_dec_sources})
target_include_directories(quillo_win_brotlidec SYSTEM PUBLIC ${brotli_root}/c/include)
target_compile_options(quillo_win_brotlidec PRIVATE -w)

add_library(quillo_win_assets STATIC
  ${QUILLO_SRC}/context/analytics_frame.cpp
  ${QUILLO_SRC}/context/asset_lookup.cpp
  ${QUILLO_EMBEDDED_ASSETS_SOURCE})
target_link_libraries(quillo_win_assets PUBLIC quillo_win_text PRIVATE quillo_win_brotlidec)

quillo_win_test(embedded_assets_tests SOURCES
  ${QUILLO_ROOT}/tests/context/asset_decoding.cpp
  ${QUILLO_ROOT}/tests/platform_win32/embedded_assets_test.cpp
  LIBS quillo_win_assets)
