# Finds what the tests need. Sets QUENDAL_PYTHON (a Python 3 that can import
# pytest), QUENDAL_GTEST_FROM_SOURCE, and QUENDAL_TEST_TOOLS_MISSING (empty
# when everything was found).
set(QUENDAL_TEST_TOOLS_MISSING "")

# Debian's googletest package ships the sources, so that cross and sanitizer
# builds get a matching build of it; installed libraries serve otherwise.
if(EXISTS /usr/src/googletest/CMakeLists.txt)
  set(QUENDAL_GTEST_FROM_SOURCE ON)
else()
  set(QUENDAL_GTEST_FROM_SOURCE OFF)
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    list(APPEND QUENDAL_TEST_TOOLS_MISSING GoogleTest)
  endif()
endif()

# The python3 first on PATH need not be the one Debian's python3-pytest
# serves, so each candidate is asked.
if(NOT QUENDAL_PYTHON)
  find_package(Python3 QUIET COMPONENTS Interpreter)
  foreach(candidate ${Python3_EXECUTABLE} /usr/bin/python3)
    execute_process(COMMAND ${candidate} -c "import pytest"
      RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(status EQUAL 0)
      set(QUENDAL_PYTHON ${candidate} CACHE FILEPATH "Python 3 with pytest, for the tests")
      break()
    endif()
  endforeach()
endif()
if(NOT QUENDAL_PYTHON)
  list(APPEND QUENDAL_TEST_TOOLS_MISSING "Python 3 with pytest")
endif()
string(REPLACE ";" " and " QUENDAL_TEST_TOOLS_MISSING "${QUENDAL_TEST_TOOLS_MISSING}")
