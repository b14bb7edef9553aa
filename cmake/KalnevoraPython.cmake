# Builds the extension module `kalnevora` once for every supported CPython found on the machine.
#
# Each build compiles python/*.cpp against that interpreter's headers and links the core objects into
# build/lib/kalnevora<EXT_SUFFIX>. The modules are not linked against libpython: the interpreter that loads
# them provides its symbols, and the module refuses to initialise in an interpreter of another version.
#
# Interpreters, in order of preference:
#   KALNEVORA_PYTHON_EXECUTABLES   an explicit list, when set;
#   pyenv                          the versions in KALNEVORA_PYENV_VERSIONS, through `pyenv prefix`;
#   PATH                           python3.10 ... python3.13, when pyenv is absent.
# A build folder's list of modules is written to build/python-interpreters.txt (module file, a tab, interpreter),
# which scripts/test.sh and scripts/run-example.sh read.
#
# With KALNEVORA_SANITIZE only the first interpreter gets a module. It carries the sanitizers' checks and
# needs their runtimes loaded before the interpreter starts:
#   LD_PRELOAD="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)" ASAN_OPTIONS=detect_leaks=0

set(KALNEVORA_PYENV_VERSIONS "3.10.13;3.11.7;3.12.1;3.13.0" CACHE STRING "pyenv versions to build the module for")
set(KALNEVORA_PYTHON_EXECUTABLES "" CACHE STRING "Interpreters to build the module for (overrides the search)")
set(KALNEVORA_SUPPORTED_PYTHON_MINORS 10 11 12 13)

find_path(KALNEVORA_PYBIND11_INCLUDE_DIR
  NAMES pybind11/pybind11.h
  HINTS "${KALNEVORA_CACHE}/trixie/usr/include")
if(NOT KALNEVORA_PYBIND11_INCLUDE_DIR)
  message(FATAL_ERROR "pybind11 headers were not found in ${KALNEVORA_CACHE}/trixie/usr/include. Run scripts/setup.sh.")
endif()
message(STATUS "pybind11: ${KALNEVORA_PYBIND11_INCLUDE_DIR}")

# ---------------------------------------------------------------- candidate interpreters
set(_candidates)
if(KALNEVORA_PYTHON_EXECUTABLES)
  set(_candidates ${KALNEVORA_PYTHON_EXECUTABLES})
else()
  find_program(KALNEVORA_PYENV pyenv HINTS "$ENV{PYENV_ROOT}/bin" "$ENV{HOME}/.pyenv/bin")
  if(KALNEVORA_PYENV)
    foreach(_v IN LISTS KALNEVORA_PYENV_VERSIONS)
      execute_process(COMMAND "${KALNEVORA_PYENV}" prefix "${_v}"
        OUTPUT_VARIABLE _prefix RESULT_VARIABLE _rc ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(_rc EQUAL 0 AND EXISTS "${_prefix}/bin/python3")
        list(APPEND _candidates "${_prefix}/bin/python3")
      else()
        message(STATUS "Python ${_v} is not installed in pyenv: no module for it")
      endif()
    endforeach()
  else()
    foreach(_minor IN LISTS KALNEVORA_SUPPORTED_PYTHON_MINORS)
      find_program(KALNEVORA_PYTHON_3${_minor} "python3.${_minor}")
      if(KALNEVORA_PYTHON_3${_minor})
        list(APPEND _candidates "${KALNEVORA_PYTHON_3${_minor}}")
      else()
        message(STATUS "python3.${_minor} is not on PATH: no module for it")
      endif()
    endforeach()
  endif()
endif()

# ---------------------------------------------------------------- one module per interpreter version
file(GLOB KALNEVORA_PYTHON_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/python/*.cpp")
set(KALNEVORA_MODULE_DIR "${CMAKE_BINARY_DIR}/lib")
set(_manifest "")
set(_built_minors)
set(KALNEVORA_PYTHON_TARGETS)

foreach(_exe IN LISTS _candidates)
  if(KALNEVORA_SANITIZE AND KALNEVORA_PYTHON_TARGETS)
    message(STATUS "${_exe}: the sanitizer build makes one module only")
    continue()
  endif()
  execute_process(
    COMMAND "${_exe}" -c "import sys, sysconfig; print('%d.%d' % sys.version_info[:2]); print(sysconfig.get_paths()['include']); print(sysconfig.get_config_var('EXT_SUFFIX'))"
    OUTPUT_VARIABLE _out RESULT_VARIABLE _rc ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT _rc EQUAL 0)
    message(STATUS "${_exe} does not run: skipped")
    continue()
  endif()
  string(REPLACE "\n" ";" _out "${_out}")
  list(GET _out 0 _version)
  list(GET _out 1 _include)
  list(GET _out 2 _suffix)
  string(REPLACE "3." "" _minor "${_version}")
  if(NOT _minor IN_LIST KALNEVORA_SUPPORTED_PYTHON_MINORS)
    message(STATUS "${_exe} is Python ${_version}, which is not supported: skipped")
    continue()
  endif()
  if(_minor IN_LIST _built_minors)
    message(STATUS "${_exe}: a module for Python ${_version} is already configured")
    continue()
  endif()
  if(NOT EXISTS "${_include}/Python.h")
    message(STATUS "${_exe} has no headers (${_include}/Python.h): skipped")
    continue()
  endif()
  list(APPEND _built_minors "${_minor}")

  set(_target "kalnevora_py3${_minor}")
  add_library(${_target} MODULE ${KALNEVORA_PYTHON_SOURCES})
  target_link_libraries(${_target} PRIVATE kalnevora_library)
  target_include_directories(${_target} SYSTEM PRIVATE "${_include}" "${KALNEVORA_PYBIND11_INCLUDE_DIR}")
  target_compile_options(${_target} PRIVATE ${KALNEVORA_WARNINGS})
  # The binding layer's messages that reach users are fixed texts; pybind11 lengthens them whenever NDEBUG
  # is absent, so the modules keep NDEBUG in every build type.
  target_compile_definitions(${_target} PRIVATE NDEBUG)
  # Static libraries linked in (HiGHS) must not export their symbols from the module, where they could
  # clash with another extension module that carries its own copy.
  target_link_options(${_target} PRIVATE "LINKER:--exclude-libs,ALL")
  set_target_properties(${_target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME kalnevora
    SUFFIX "${_suffix}"
    LIBRARY_OUTPUT_DIRECTORY "${KALNEVORA_MODULE_DIR}"
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  list(APPEND KALNEVORA_PYTHON_TARGETS ${_target})
  string(APPEND _manifest "kalnevora${_suffix}\t${_exe}\n")
  message(STATUS "Python ${_version}: ${_exe} -> lib/kalnevora${_suffix}")
endforeach()

if(NOT KALNEVORA_PYTHON_TARGETS)
  message(FATAL_ERROR "No supported Python interpreter (3.10 to 3.13) with headers was found; "
                      "set KALNEVORA_PYTHON_EXECUTABLES or install one through pyenv.")
endif()
file(WRITE "${CMAKE_BINARY_DIR}/python-interpreters.txt" "${_manifest}")
