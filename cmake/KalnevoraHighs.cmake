# Provides kalnevora::highs, the static HiGHS library that scripts/setup.sh builds into the cache.
#
# The package configuration that HiGHS installs is not used: it lists a non-existent "/include" among its
# include folders (which CMake refuses for an imported target) and pushes warning suppressions onto every
# consumer. Library, headers and the two dependencies it was built with are named here instead.

find_library(KALNEVORA_HIGHS_LIBRARY
  NAMES libhighs.a highs
  HINTS "${KALNEVORA_CACHE}/highs"
  PATH_SUFFIXES lib lib64)
find_path(KALNEVORA_HIGHS_INCLUDE_DIR
  NAMES highs/Highs.h
  HINTS "${KALNEVORA_CACHE}/highs"
  PATH_SUFFIXES include)

if(NOT KALNEVORA_HIGHS_LIBRARY OR NOT KALNEVORA_HIGHS_INCLUDE_DIR)
  message(FATAL_ERROR
    "HiGHS was not found in ${KALNEVORA_CACHE}/highs. Run scripts/setup.sh, "
    "or point KALNEVORA_CACHE or CMAKE_PREFIX_PATH at a HiGHS installation.")
endif()
message(STATUS "HiGHS: ${KALNEVORA_HIGHS_LIBRARY}")

add_library(kalnevora::highs INTERFACE IMPORTED)
# Its own headers include each other relative to include/highs, and highs_export.h sits in include/.
target_include_directories(kalnevora::highs SYSTEM INTERFACE
  "${KALNEVORA_HIGHS_INCLUDE_DIR}" "${KALNEVORA_HIGHS_INCLUDE_DIR}/highs")
target_link_libraries(kalnevora::highs INTERFACE "${KALNEVORA_HIGHS_LIBRARY}" ZLIB::ZLIB Threads::Threads)
